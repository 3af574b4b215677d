// The usage export: one line per day and tool, every tool whatever the dashboard's filter.
import { formatCost4, plainInteger } from '../format.js';
import { toolOrder } from './tools.js';

export const CSV_HEADER = 'date,tool,input_tokens,output_tokens,cache_write_tokens,cache_read_tokens,cost_usd';
export const CSV_TYPE = 'text/csv';

export function csvText(days) {
    const lines = [CSV_HEADER];
    for (const day of days) {
        for (const tool of toolOrder) {
            const t = day.byTool?.[tool];
            if (!t) continue;
            lines.push(
                [
                    day.date,
                    tool,
                    plainInteger(t.inputTokens),
                    plainInteger(t.outputTokens),
                    plainInteger(t.cacheWriteTokens),
                    plainInteger(t.cacheReadTokens),
                    formatCost4(t.costUSD),
                ].join(','),
            );
        }
    }
    return lines.join('\n');
}

export function csvFileName(days) {
    return `token-usage-${days[0].date}-to-${days[days.length - 1].date}.csv`;
}
