// DEVELOPMENT ONLY: a made-up snapshot relative to today, for looking at the views.
const pad = (n) => String(n).padStart(2, '0');
const key = (d) => `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;

function totals(cost, input) {
    return { cacheReadTokens: input * 8, cacheWriteTokens: input, costUSD: cost, inputTokens: input, outputTokens: input / 4, unpricedEvents: 0 };
}

function add(target, name, t) {
    const e = (target[name] ??= { cacheReadTokens: 0, cacheWriteTokens: 0, costUSD: 0, inputTokens: 0, outputTokens: 0, unpricedEvents: 0 });
    for (const f of Object.keys(t)) e[f] += t[f];
}

export function fixtureSnapshot(now = new Date(), cursorStatus = 'ok') {
    const rollups = [];
    const quiet = new Set([5, 6, 7, 8, 9, 10, 11, 20, 21, 33, 34, 35, 36]);
    const projects = ['/Users/dev/src/zelk', '/Users/dev/src/website', '/Users/dev/work/api-server', '/Users/dev/tmp/'];
    for (let k = 0; k < 60; k++) {
        if (quiet.has(k)) continue;
        const d = new Date(now);
        d.setDate(d.getDate() - k);
        const r = { byModel: {}, byProject: {}, byTool: {}, date: key(d), totalCostUSD: 0, totalTokens: 0 };
        const wave = 1 + Math.sin(k / 3);
        const parts = [
            ['claude', 'claude-sonnet-4-5-20250929', projects[k % 3], 4.2 * wave + 0.37],
            ['codex', 'gpt-5-codex', projects[(k + 1) % 4], 1.35 * (2 - wave) + 0.11],
        ];
        if (k % 2 === 0) parts.push(['cursor', 'cursor', '(unknown)', 0.83 + (k % 5) * 0.21]);
        if (k === 3) parts.push(['claude', 'claude-mystery-9', projects[0], 0]);
        for (const [tool, model, project, cost] of parts) {
            const t = totals(Math.round(cost * 10000) / 10000, Math.round(cost * 91000));
            if (model === 'claude-mystery-9') t.unpricedEvents = 3;
            add(r.byTool, tool, t);
            add(r.byModel, model, t);
            add(r.byProject, project, t);
            r.totalCostUSD += t.costUSD;
            r.totalTokens += t.inputTokens + t.outputTokens + t.cacheWriteTokens + t.cacheReadTokens;
        }
        rollups.push(r);
    }
    rollups.sort((a, b) => (a.date < b.date ? -1 : 1));
    return { cursorStatus, lastRefresh: new Date(now.getTime() - 3 * 60000).toISOString(), rollups };
}
