// A home folder whose Claude Code and Codex logs give known figures, dated relative to today.
//
// The clock: zelk and the browser run in a fixed-offset zone chosen so that local time is
// about noon, so a run never straddles midnight and "today" cannot move under the test.
// Every cost below was worked out by hand from the built-in price table; the expectations are
// literals, never recomputed with the program's own formulas.
import { mkdir, writeFile } from 'node:fs/promises';
import { join } from 'node:path';

const HOUR_MS = 3_600_000;

// A fixed-offset zone where it is between 12:00 and 12:59 now. Etc/GMT names count the other way.
export function noonZone(now = new Date()) {
    const offsetHours = 12 - now.getUTCHours();
    const tz = offsetHours === 0 ? 'UTC' : `Etc/GMT${offsetHours > 0 ? '-' : '+'}${Math.abs(offsetHours)}`;
    return { offsetHours, tz };
}

export function makeCalendar(now, offsetHours) {
    const local = new Date(now.getTime() + offsetHours * HOUR_MS);
    const [y, m, d] = [local.getUTCFullYear(), local.getUTCMonth(), local.getUTCDate()];
    const pad = (n) => String(n).padStart(2, '0');
    const dayKey = (daysAgo) => {
        const t = new Date(Date.UTC(y, m, d - daysAgo));
        return `${t.getUTCFullYear()}-${pad(t.getUTCMonth() + 1)}-${pad(t.getUTCDate())}`;
    };
    // 10:00 local time on that day, as the UTC text the logs carry.
    const stamp = (daysAgo, minute = 0) =>
        new Date(Date.UTC(y, m, d - daysAgo, 10, minute) - offsetHours * HOUR_MS).toISOString();
    const months = ['JAN', 'FEB', 'MAR', 'APR', 'MAY', 'JUN', 'JUL', 'AUG', 'SEP', 'OCT', 'NOV', 'DEC'];
    return { dayKey, stamp, heroLabel: `TODAY · ${months[m]} ${d}` };
}

export const PROJECTS = {
    app: '/home/dev/work/zelk-app',
    site: '/home/dev/work/website',
    cli: '/srv/repos/tools/cli',
    notes: '/home/dev/notes/',
};

// Total cost of every day with usage, by days ago (one entry per day, all tools).
export const DAY_COST = { 0: 11.2, 1: 1.8, 2: 2.0, 6: 0.7, 7: 0.004, 9: 3.0, 21: 2.0, 40: 5.0, 100: 7.0 };

function claudeLine(cal, { daysAgo, minute = 0, model, cwd, msg, req, usage, type = 'assistant' }) {
    return JSON.stringify({
        cwd,
        message: { id: msg, model, role: 'assistant', usage },
        requestId: req,
        timestamp: cal.stamp(daysAgo, minute),
        type,
    });
}

function codexTokens(cal, daysAgo, minute, input, cached, output) {
    return JSON.stringify({
        payload: {
            info: { total_token_usage: { cached_input_tokens: cached, input_tokens: input, output_tokens: output } },
            type: 'token_count',
        },
        timestamp: cal.stamp(daysAgo, minute),
        type: 'event_msg',
    });
}

const codexMeta = (cal, daysAgo, cwd) =>
    JSON.stringify({ payload: { cwd, id: 'session' }, timestamp: cal.stamp(daysAgo), type: 'session_meta' });
const codexModel = (cal, daysAgo, model, cwd) =>
    JSON.stringify({ payload: { cwd, model }, timestamp: cal.stamp(daysAgo), type: 'turn_context' });

async function put(home, relative, lines) {
    const path = join(home, relative);
    await mkdir(join(path, '..'), { recursive: true });
    await writeFile(path, lines.join('\n') + '\n');
}

export async function writeFixtureHome(home, cal) {
    const { app, site, cli, notes } = PROJECTS;
    // Project "app": a user line names the project first; a synthetic reply counts for nothing.
    await put(home, '.claude/projects/-home-dev-work-zelk-app/9f1c.jsonl', [
        JSON.stringify({ cwd: app, message: { content: 'hi', role: 'user' }, timestamp: cal.stamp(9), type: 'user' }),
        // sonnet 1,000,000 in = $3.00, over five requests: a prompt above 200,000 tokens would
        // be billed at the long-context rates
        ...[1, 2, 3, 4, 5].map((n) =>
            claudeLine(cal, { daysAgo: 9, model: 'claude-sonnet-4-5-20250929', cwd: app, msg: `msg_a9_${n}`, req: `req_a9_${n}`, usage: { input_tokens: 200_000, output_tokens: 0 } }),
        ),
        claudeLine(cal, { daysAgo: 9, minute: 1, model: '<synthetic>', cwd: app, msg: 'msg_syn', req: 'req_syn', usage: { input_tokens: 5_000_000, output_tokens: 9 } }),
        // haiku 4,000 in = $0.004, a day below one cent
        claudeLine(cal, { daysAgo: 7, model: 'claude-haiku-4-5', cwd: app, msg: 'msg_a7', req: 'req_a7', usage: { input_tokens: 4_000 } }),
        // haiku 1,000,000 in + 200,000 out = $1.00 + $1.00
        claudeLine(cal, { daysAgo: 2, model: 'claude-haiku-4-5', cwd: app, msg: 'msg_a2', req: 'req_a2', usage: { input_tokens: 1_000_000, output_tokens: 200_000 } }),
        // sonnet 1,000,000 in + 100,000 out = $3.00 + $1.50, over five requests of 200,000 in
        ...[1, 2, 3, 4, 5].map((n) =>
            claudeLine(cal, { daysAgo: 0, model: 'claude-sonnet-4-5-20250929', cwd: app, msg: `msg_a0_${n}`, req: `req_a0_${n}`, usage: { cache_creation_input_tokens: 0, cache_read_input_tokens: 0, input_tokens: 200_000, output_tokens: 20_000 } }),
        ),
    ]);
    // opus: 200,000 in ($1) + 160,000 5-minute writes ($1) + 100,000 one-hour writes at twice
    // the input price ($1) + 2,000,000 reads ($1) + 40,000 out ($1) = $5.00
    const opus = claudeLine(cal, {
        daysAgo: 0,
        minute: 5,
        model: 'claude-opus-4-5',
        cwd: site,
        msg: 'msg_b0',
        req: 'req_b0',
        usage: {
            cache_creation: { ephemeral_1h_input_tokens: 100_000, ephemeral_5m_input_tokens: 160_000 },
            cache_creation_input_tokens: 260_000,
            cache_read_input_tokens: 2_000_000,
            input_tokens: 200_000,
            output_tokens: 40_000,
        },
    });
    await put(home, '.claude/projects/-home-dev-work-website/1a.jsonl', [opus]);
    // The same response again in a later file, and a cut-off line: neither counts.
    await put(home, '.claude/projects/-home-dev-work-website/2b.jsonl', [opus, '{"type":"assistant","mess']);
    // claude-sonnet-4-5 (undated id, its own model row): 500,000 in + 20,000 out = $1.50 + $0.30,
    // over two requests of 200,000 in and one of 100,000
    await put(home, '.claude/projects/-srv-repos-tools-cli/c.jsonl', [
        claudeLine(cal, { daysAgo: 1, model: 'claude-sonnet-4-5', cwd: cli, msg: 'msg_c1', req: 'req_c1', usage: { input_tokens: 200_000, output_tokens: 8_000 } }),
        claudeLine(cal, { daysAgo: 1, minute: 1, model: 'claude-sonnet-4-5', cwd: cli, msg: 'msg_c2', req: 'req_c2', usage: { input_tokens: 200_000, output_tokens: 8_000 } }),
        claudeLine(cal, { daysAgo: 1, minute: 2, model: 'claude-sonnet-4-5', cwd: cli, msg: 'msg_c3', req: 'req_c3', usage: { input_tokens: 100_000, output_tokens: 4_000 } }),
    ]);
    await put(home, '.claude/projects/-home-dev-notes/d.jsonl', [
        // opus 400,000 in = $2.00
        claudeLine(cal, { daysAgo: 21, model: 'claude-opus-4-5', cwd: notes, msg: 'msg_d21', req: 'req_d21', usage: { input_tokens: 400_000 } }),
        // opus 1,400,000 in = $7.00, older than any range
        claudeLine(cal, { daysAgo: 100, model: 'claude-opus-4-5', cwd: notes, msg: 'msg_d100', req: 'req_d100', usage: { input_tokens: 1_400_000 } }),
    ]);

    // gpt-5-codex twice: 1,000,000 in of which 800,000 cached, 50,000 out:
    // 200,000 × 1.25e-6 + 800,000 × 1.25e-7 + 50,000 × 1e-5 = $0.85; a repeated total adds nothing.
    await put(home, '.codex/sessions/a/rollout-app.jsonl', [
        codexMeta(cal, 0, app),
        codexModel(cal, 0, 'gpt-5-codex', app),
        codexTokens(cal, 0, 10, 1_000_000, 800_000, 50_000),
        codexTokens(cal, 0, 11, 1_000_000, 800_000, 50_000),
        codexTokens(cal, 0, 12, 2_000_000, 1_600_000, 100_000),
    ]);
    // gpt-5: 400,000 in + 20,000 out = $0.50 + $0.20
    await put(home, '.codex/sessions/b/rollout-site.jsonl', [
        codexMeta(cal, 6, site),
        codexModel(cal, 6, 'gpt-5', site),
        codexTokens(cal, 6, 0, 400_000, 0, 20_000),
    ]);
    // gpt-5: 4,000,000 in = $5.00, only in the 90-day range
    await put(home, '.codex/sessions/c/rollout-old.jsonl', [
        codexMeta(cal, 40, app),
        codexModel(cal, 40, 'gpt-5', app),
        codexTokens(cal, 40, 0, 4_000_000, 0, 0),
    ]);
    // No model and no folder: model "unknown" (unpriced), project "(unknown)".
    await put(home, '.codex/sessions/d/rollout-bare.jsonl', [codexTokens(cal, 1, 0, 10_000, 0, 1_000)]);
}

// What the views must show for that home, by hand.
export function expectations(cal) {
    const k = cal.dayKey;
    const monthPrefix = k(0).slice(0, 7);
    const month = Object.entries(DAY_COST)
        .filter(([daysAgo]) => k(Number(daysAgo)).startsWith(monthPrefix))
        .reduce((sum, [, cost]) => sum + cost, 0);
    return {
        today: '$11.20',
        month: `$${month.toFixed(2)}`,
        tools: {
            claude: { tokens: '3.6M tok', cost: '$9.50' },
            codex: { tokens: '3.7M tok', cost: '$1.70' },
        },
        // Popover segments in pixels: cost ÷ 11.20 × 64, at least 2.
        segments: {
            0: { claude: 54.2857, codex: 9.7143 },
            1: { claude: 10.2857 },
            2: { claude: 11.4286 },
            6: { codex: 4 },
            7: { claude: 2 },
            9: { claude: 17.1429 },
        },
        range30: '$20.70',
        range90: '$25.70',
        range30NoClaude: '$2.40',
        range30NoCodex: '$18.30',
        models30: [
            ['claude-sonnet-4-5-20250929', '$7.50'],
            ['claude-opus-4-5', '$7.00'],
            ['claude-haiku-4-5', '$2.00'],
            ['claude-sonnet-4-5', '$1.80'],
            ['gpt-5-codex', '$1.70'],
            ['gpt-5', '$0.70'],
            ['unknown ⚠︎', '$0.00'],
        ],
        models90: [
            ['claude-sonnet-4-5-20250929', '$7.50'],
            ['claude-opus-4-5', '$7.00'],
            ['gpt-5', '$5.70'],
            ['claude-haiku-4-5', '$2.00'],
            ['claude-sonnet-4-5', '$1.80'],
            ['gpt-5-codex', '$1.70'],
            ['unknown ⚠︎', '$0.00'],
        ],
        // [label, hover title, cost]
        projects30: [
            ['work/zelk-app', PROJECTS.app, '$11.20'],
            ['work/website', PROJECTS.site, '$5.70'],
            ['notes/', PROJECTS.notes, '$2.00'],
            ['tools/cli', PROJECTS.cli, '$1.80'],
            ['(unknown)', '(unknown)', '$0.00'],
        ],
        // Chart slots of the 30-day range, oldest first: a day or a quiet run [first, last].
        slots30: [[29, 22], 21, [20, 10], 9, 8, 7, 6, [5, 3], 2, 1, 0],
        slots30NoClaude: [[29, 7], 6, [5, 1], 0],
        csv30: [
            'date,tool,input_tokens,output_tokens,cache_write_tokens,cache_read_tokens,cost_usd',
            `${k(21)},claude,400000,0,0,0,2.0000`,
            `${k(9)},claude,1000000,0,0,0,3.0000`,
            `${k(7)},claude,4000,0,0,0,0.0040`,
            `${k(6)},codex,400000,20000,0,0,0.7000`,
            `${k(2)},claude,1000000,200000,0,0,2.0000`,
            `${k(1)},claude,500000,20000,0,0,1.8000`,
            `${k(1)},codex,10000,1000,0,0,0.0000`,
            `${k(0)},claude,1200000,140000,260000,2000000,9.5000`,
            `${k(0)},codex,2000000,100000,0,1600000,1.7000`,
        ].join('\n'),
    };
}
