// Small builders for rollups and snapshots shared by the page tests.
import { readFileSync } from 'node:fs';

export const src = (path) => new URL(`../../ui/src/${path}`, import.meta.url).href;

export function readVectors(name) {
    return JSON.parse(readFileSync(new URL(`../vectors/${name}`, import.meta.url), 'utf8')).cases;
}

export function totals(costUSD = 0, tokens = {}) {
    return {
        cacheReadTokens: tokens.cacheRead ?? 0,
        cacheWriteTokens: tokens.cacheWrite ?? 0,
        costUSD,
        inputTokens: tokens.input ?? 0,
        outputTokens: tokens.output ?? 0,
        unpricedEvents: tokens.unpriced ?? 0,
    };
}

// A rollup whose tool, model and project maps are given as name → cost (or full totals).
export function rollup(date, { tools = {}, models = {}, projects = {} } = {}) {
    const map = (entries) =>
        Object.fromEntries(
            Object.entries(entries).map(([name, v]) => [name, typeof v === 'number' ? totals(v) : v]),
        );
    const byTool = map(tools);
    const sum = (f) => Object.values(byTool).reduce((s, t) => s + t[f], 0);
    return {
        byModel: map(models),
        byProject: map(projects),
        byTool,
        date,
        totalCostUSD: sum('costUSD'),
        totalTokens: sum('inputTokens') + sum('outputTokens') + sum('cacheWriteTokens') + sum('cacheReadTokens'),
    };
}

// Local noon of a calendar date, away from any daylight-saving switch.
export function localNoon(year, month, day) {
    return new Date(year, month - 1, day, 12, 0, 0);
}
