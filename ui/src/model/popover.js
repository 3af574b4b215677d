// What the popover shows, worked out from a snapshot and the current moment.
import { formatMoney, formatTokens } from '../format.js';
import { lastDays, longDate, monthDay, monthToDateCost, todayKey, tokenTotal } from './days.js';
import { budgetBar, monthPace } from './budget.js';
import { cursorBillingText } from './settings.js';
import { costNotes, logTools, toolMeta, toolOrder } from './tools.js';

const MONTHS = ['JAN', 'FEB', 'MAR', 'APR', 'MAY', 'JUN', 'JUL', 'AUG', 'SEP', 'OCT', 'NOV', 'DEC'];
export const BAR_HEIGHT = 64;
export const MIN_SEGMENT = 2;
export const SEGMENT_GAP = 1;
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

// Cursor offers "Connect →" (muted) while no cookie was ever saved and "Reconnect →" (amber)
// once the session ended; every other status keeps the last figures and says what happens.
export function cursorAction(status) {
    if (status === 'disabled' || status === undefined) return { kind: 'connect', text: 'Connect →' };
    if (status === 'unauthorized') return { kind: 'reconnect', text: 'Reconnect →' };
    return null;
}

const CURSOR_STATUS_NOTES = {
    blocked: 'Cursor sent a browser check; trying later',
    error: 'sync failed; retrying',
    unsupported: 'not reported for this account yet',
};

// The small lines under the Cursor row: how its cost is counted and how the sync stands,
// then the billing cycle's on-demand spend when the service gave it.
export function cursorNotes(snapshot) {
    const status = snapshot?.cursorStatus ?? 'disabled';
    if (cursorAction(status)) return [];
    const first = [costNotes.cursor, CURSOR_STATUS_NOTES[status]].filter(Boolean).join(' · ');
    return [first, cursorBillingText(snapshot?.cursorBilling)].filter(Boolean);
}

// The tools the popover lists: those with usage this month, those with a log folder the latest
// pass found (`found`, a set of tool ids; null while not known, which lists them all) and those
// whose usage comes from their service rather than from logs.
export function listedTools(snapshot, now = new Date(), found = null) {
    if (!found) return toolOrder;
    const month = todayKey(now).slice(0, 7);
    const used = new Set();
    for (const day of snapshot?.rollups ?? []) {
        if (!day.date.startsWith(month)) continue;
        for (const [tool, totals] of Object.entries(day.byTool ?? {})) {
            if (totals.costUSD > 0 || tokenTotal(totals) > 0) used.add(tool);
        }
    }
    return toolOrder.filter((tool) => used.has(tool) || found.has(tool) || !logTools.includes(tool));
}

export function toolRows(snapshot, now = new Date(), found = null) {
    const today = (snapshot?.rollups ?? []).find((r) => r.date === todayKey(now));
    return listedTools(snapshot, now, found).map((tool) => {
        const totals = today?.byTool?.[tool];
        return {
            tool,
            label: toolMeta[tool].label,
            color: toolMeta[tool].color,
            action: tool === 'cursor' ? cursorAction(snapshot?.cursorStatus ?? 'disabled') : null,
            notes: tool === 'cursor' ? cursorNotes(snapshot) : [],
            tokensText: formatTokens(tokenTotal(totals)) + ' tok',
            costText: formatMoney(totals?.costUSD ?? 0),
        };
    });
}

// The one height factor for every column of a strip `height` pixels tall: each segment is its
// share of the costliest day times the factor, at least MIN_SEGMENT, with SEGMENT_GAP between
// segments. The factor is the largest that keeps every column, floors and gaps included,
// within the strip; found by halving, since the floors make a column's height piecewise linear.
export function stripFactor(shareLists, height) {
    const columnHeight = (shares, factor) =>
        shares.reduce((sum, share) => sum + Math.max(MIN_SEGMENT, share * factor), 0) +
        Math.max(0, shares.length - 1) * SEGMENT_GAP;
    const fits = (factor) => shareLists.every((shares) => columnHeight(shares, factor) <= height + 1e-9);
    if (fits(height)) return height;
    let low = 0;
    let high = height;
    for (let i = 0; i < 60; i++) {
        const mid = (low + high) / 2;
        if (fits(mid)) low = mid;
        else high = mid;
    }
    return low;
}

// What a strip column says about its day: the date, the day's total and each tool's share.
function dayParts(day) {
    return toolOrder
        .filter((tool) => toolCost(day, tool) > 0)
        .map((tool) => `${toolMeta[tool].label} ${formatMoney(toolCost(day, tool))}`);
}

// Fourteen columns, oldest first; segments bottom-up in tool order, scaled so the costliest
// day fills a strip `height` pixels tall.
export function barColumns(rollups, now = new Date(), height = BAR_HEIGHT) {
    const days = lastDays(rollups, 14, now);
    const scaleMax = Math.max(SCALE_FLOOR, ...days.map((d) => d.totalCostUSD));
    const today = todayKey(now);
    const shown = (day) => toolOrder.filter((tool) => toolCost(day, tool) > 0);
    const factor = stripFactor(
        days.map((day) => shown(day).map((tool) => toolCost(day, tool) / scaleMax)),
        height,
    );
    return days.map((day) => {
        const parts = dayParts(day);
        const tail = parts.length ? '; ' + parts.join(', ') : '';
        return {
            date: day.date,
            title: `${day.date}: ${formatMoney(day.totalCostUSD)}${tail}`,
            name: `${longDate(day.date)}: ${formatMoney(day.totalCostUSD)}${tail}`,
            isToday: day.date === today,
            segments: shown(day).map((tool) => ({
                tool,
                color: toolMeta[tool].color,
                height: Math.max(MIN_SEGMENT, (toolCost(day, tool) / scaleMax) * factor),
            })),
        };
    });
}

// A snapshot that holds no usage at all: the logs were not found, or hold nothing yet.
export function isEmptyHome(snapshot) {
    return Boolean(snapshot) && (snapshot.rollups ?? []).length === 0;
}

// `budgets`: { dailyUSD, monthlyUSD }, null where none is set. Each set budget gives its
// figure a bar; the pace is shown once there is a snapshot to work it out from.
export function popoverModel(snapshot, now = new Date(), stripHeight = BAR_HEIGHT, budgets = {}, found = null) {
    const rollups = snapshot?.rollups ?? [];
    const today = rollups.find((r) => r.date === todayKey(now));
    const todayCost = today?.totalCostUSD ?? 0;
    const month = monthToDateCost(rollups, now);
    const columns = barColumns(rollups, now, stripHeight);
    return {
        heroLabel: heroLabel(now),
        todayText: formatMoney(todayCost),
        monthText: formatMoney(month),
        paceText: snapshot ? `on pace for ${monthPace(month, now).text}` : '',
        todayBar: budgetBar(todayCost, budgets.dailyUSD ?? null, 'daily'),
        monthBar: budgetBar(month, budgets.monthlyUSD ?? null, 'monthly'),
        tools: toolRows(snapshot, now, found),
        columns,
        firstLabel: monthDay(columns[0].date),
        lastLabel: monthDay(columns[columns.length - 1].date),
        emptyHome: isEmptyHome(snapshot),
    };
}
