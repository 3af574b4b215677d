// Spend control on the page: the two budgets as typed and as stored, how far a figure has come
// towards one, and the month's pace. A line counts as reached when the amount as the money
// format shows it reaches it, so the page and the menu-bar title never disagree.
import { formatMoney } from '../format.js';
import { todayKey } from './days.js';

export const DAILY_BUDGET_KEY = 'dailyBudgetUSD';
export const MONTHLY_BUDGET_KEY = 'monthlyBudgetUSD';
export const BUDGET_KEYS = [DAILY_BUDGET_KEY, MONTHLY_BUDGET_KEY];
export const MAX_BUDGET_USD = 1_000_000;
export const WARNING_PERCENT = 80;

// An amount as the money format shows it, in whole cents.
function shownCents(amount) {
    const text = formatMoney(amount);
    const negative = text.startsWith('$-');
    const cents = Number(text.replace(/[$.-]/g, ''));
    return negative ? -cents : cents;
}

// A stored budget: a positive number of whole cents up to the maximum, else none.
export function budgetValue(value) {
    if (typeof value !== 'number' || !Number.isFinite(value)) return null;
    if (value <= 0 || value > MAX_BUDGET_USD) return null;
    if (Math.round(value * 100) / 100 !== value) return null;
    return value;
}

export function budgetsFrom(values) {
    return {
        dailyUSD: budgetValue(values?.[DAILY_BUDGET_KEY]),
        monthlyUSD: budgetValue(values?.[MONTHLY_BUDGET_KEY]),
    };
}

// What a person typed in a budget field: { ok: true, value } (null: no budget) or
// { ok: false, error } with a message for them. "$40", "40", "12.5" and "12.50" are amounts.
export function parseBudgetInput(text) {
    const trimmed = String(text ?? '').trim();
    if (trimmed === '') return { ok: true, value: null };
    const bare = trimmed.replace(/^\$\s*/, '');
    if (/^-/.test(bare)) return { ok: false, error: 'A budget must be more than $0.' };
    if (!/^(\d+(\.\d*)?|\.\d+)$/.test(bare)) {
        return { ok: false, error: 'Enter an amount in dollars, such as 40 or 12.50.' };
    }
    const decimals = bare.includes('.') ? bare.split('.')[1].length : 0;
    if (decimals > 2) return { ok: false, error: 'Use at most two decimals (whole cents).' };
    const value = Number(bare);
    if (value <= 0) return { ok: false, error: 'A budget must be more than $0.' };
    if (value > MAX_BUDGET_USD) return { ok: false, error: `A budget can be at most ${formatBudget(MAX_BUDGET_USD)}.` };
    // The nearest double to the amount with two decimals, as the native side checks it.
    return { ok: true, value: Math.round(value * 100) / 100 };
}

// A stored budget as its field shows it: "40", "12.50"; the empty text for none.
export function budgetInputText(value) {
    const budget = budgetValue(value);
    if (budget === null) return '';
    return shownCents(budget) % 100 === 0 ? budget.toFixed(0) : budget.toFixed(2);
}

// "$40" for whole dollars, "$12.50" otherwise.
export function formatBudget(budget) {
    return shownCents(budget) % 100 === 0 ? '$' + Number(budget).toFixed(0) : formatMoney(budget);
}

// 'under' below 80 %, 'warning' from 80 %, 'reached' from 100 %.
export function budgetLevel(spent, budget) {
    const s = shownCents(spent);
    const b = shownCents(budget);
    if (s >= b) return 'reached';
    if (s * 100 >= b * WARNING_PERCENT) return 'warning';
    return 'under';
}

// Whole percent used, rounded down, on the amounts as shown.
export function budgetPercent(spent, budget) {
    const b = shownCents(budget);
    if (b <= 0) return 0;
    return Math.floor((Math.max(0, shownCents(spent)) * 100) / b);
}

const daysIn = (year, month) => new Date(year, month, 0).getDate();

// The month's projection: the cost so far ÷ the days elapsed (today a whole day) × the days in
// the month. Calendar days, so a daylight-saving change makes no difference.
export function monthPace(monthToDate, now = new Date()) {
    const [year, month, day] = todayKey(now).split('-').map(Number);
    const daysInMonth = daysIn(year, month);
    const paceUSD = (Number(monthToDate) || 0) / day * daysInMonth;
    return { daysElapsed: day, daysInMonth, paceUSD, text: formatMoney(paceUSD) };
}

// A thin bar of a figure against its budget: the fill and the budget's tick as fractions of
// the bar (the bar stretches past the budget once the figure does), the level for its colour
// and the words a screen reader gets.
export function budgetBar(spent, budget, period) {
    if (budgetValue(budget) === null) return null;
    const level = budgetLevel(spent, budget);
    const scale = Math.max(budget, Number(spent) || 0);
    const percent = budgetPercent(spent, budget);
    return {
        level,
        percent,
        fill: Math.max(0, Math.min(1, (Number(spent) || 0) / scale)),
        tick: budget / scale,
        text: `${formatMoney(spent)} of ${formatBudget(budget)} ${period} budget (${percent}%)`,
    };
}
