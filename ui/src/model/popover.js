// What the popover shows, worked out from a snapshot and the current moment.
import { formatMoney, formatTokens } from '../format.js';
import { lastDays, monthDay, monthToDateCost, todayKey, tokenTotal } from './days.js';
import { toolMeta, toolOrder } from './tools.js';

const MONTHS = ['JAN', 'FEB', 'MAR', 'APR', 'MAY', 'JUN', 'JUL', 'AUG', 'SEP', 'OCT', 'NOV', 'DEC'];
export const BAR_HEIGHT = 64;
export const MIN_SEGMENT = 2;
export const SCALE_FLOOR = 1e-9;

export function heroLabel(now = new Date()) {
    return `TODAY · ${MONTHS[now.getMonth()]} ${now.getDate()}`;
}

// Whole minutes since the snapshot was made, halves up; none without a snapshot. A clock that
// went backwards reads as "just now" rather than a negative age.
export function ageMinutes(snapshot, now = new Date()) {
    if (!snapshot) return null;
    const made = Date.parse(snapshot.lastRefresh);
    if (Number.isNaN(made)) return null;
    return Math.max(0, Math.round((now.getTime() - made) / 60000));
}

export function statusText({ refreshing, snapshot, now = new Date() }) {
    if (refreshing) return 'Refreshing…';
    if (!snapshot) return 'Scanning…';
    const age = ageMinutes(snapshot, now);
    if (age === null || age === 0) return 'Updated just now';
    return `Updated ${age} min ago`;
}

function toolCost(rollup, tool) {
    return rollup?.byTool?.[tool]?.costUSD ?? 0;
}

export function toolRows(snapshot, now = new Date()) {
    const today = (snapshot?.rollups ?? []).find((r) => r.date === todayKey(now));
    const cursorOk = snapshot?.cursorStatus === 'ok';
    return toolOrder.map((tool) => {
        const totals = today?.byTool?.[tool];
        return {
            tool,
            label: toolMeta[tool].label,
            color: toolMeta[tool].color,
            reconnect: tool === 'cursor' && !cursorOk,
            tokensText: formatTokens(tokenTotal(totals)) + ' tok',
            costText: formatMoney(totals?.costUSD ?? 0),
        };
    });
}

// Fourteen columns, oldest first; segments bottom-up in tool order, scaled to the costliest day.
export function barColumns(rollups, now = new Date()) {
    const days = lastDays(rollups, 14, now);
    const scaleMax = Math.max(SCALE_FLOOR, ...days.map((d) => d.totalCostUSD));
    const today = todayKey(now);
    return days.map((day) => ({
        date: day.date,
        title: `${day.date}: ${formatMoney(day.totalCostUSD)}`,
        isToday: day.date === today,
        segments: toolOrder
            .filter((tool) => toolCost(day, tool) > 0)
            .map((tool) => ({
                tool,
                color: toolMeta[tool].color,
                height: Math.max(MIN_SEGMENT, (toolCost(day, tool) / scaleMax) * BAR_HEIGHT),
            })),
    }));
}

export function popoverModel(snapshot, now = new Date()) {
    const rollups = snapshot?.rollups ?? [];
    const today = rollups.find((r) => r.date === todayKey(now));
    const columns = barColumns(rollups, now);
    return {
        heroLabel: heroLabel(now),
        todayText: formatMoney(today?.totalCostUSD ?? 0),
        monthText: formatMoney(monthToDateCost(rollups, now)),
        tools: toolRows(snapshot, now),
        columns,
        firstLabel: monthDay(columns[0].date),
        lastLabel: monthDay(columns[columns.length - 1].date),
    };
}
