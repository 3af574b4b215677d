// Texts of the settings section.
import { cursorDomain, cursorOrigin } from '../config.js';
import { formatMoney } from '../format.js';
import { longDate } from './days.js';

export function cursorStatusText(status, domain = cursorDomain) {
    switch (status) {
        case 'ok':
            return 'Connected. Usage at API rates is syncing.';
        case 'unauthorized':
            return 'Your Cursor session ended; paste a new cookie';
        case 'blocked':
            return 'Cursor answered with a browser check instead of usage. Zelk will try again later; nothing to change here.';
        case 'unsupported':
            return "Cursor doesn't report usage for this account through this endpoint yet";
        case 'error':
            return `Couldn't reach ${domain}. Zelk will retry automatically.`;
        case 'disabled':
            return 'Not connected yet.';
        default:
            return '';
    }
}

// What the billing cycle has cost beyond the plan, once the service said so; '' otherwise.
export function cursorBillingText(billing) {
    const cents = billing?.onDemandCents;
    if (typeof cents !== 'number' || !Number.isFinite(cents)) return '';
    return `billed this cycle: ${formatMoney(cents / 100)} on demand`;
}

// A Cursor window that held more events than one sync reads: from which day on the figures
// are whole ("2025-11-05" → "Cursor figures are complete from November 5, 2025 on; …").
export function cursorCompleteText(completeFrom) {
    if (!/^\d{4}-\d{2}-\d{2}$/.test(completeFrom ?? '')) return '';
    return `Cursor figures are complete from ${longDate(completeFrom)}, ${completeFrom.slice(0, 4)} on; earlier days miss the events past the 12,000 Zelk reads per sync.`;
}

// The texts that name the platform Zelk runs on: "macos" keeps the Mac's words; Linux, the
// browser and a platform not known yet get the words of any other desktop.
export function platformWords(platform) {
    if (platform === 'macos') {
        return {
            devTools: 'Press ⌥⌘I → Application tab',
            appearance: 'System follows your macOS setting',
            launch: 'Start Zelk automatically in the menu bar',
        };
    }
    return {
        devTools: 'Press Ctrl+Shift+I → Application tab',
        appearance: 'System follows your system setting',
        launch: 'Start Zelk automatically when you log in',
    };
}

// The words under "Launch at login": why it cannot be turned on here, when the native side
// says so, else what it does.
export function launchNote(platform, refusal = null) {
    return typeof refusal === 'string' && refusal !== '' ? refusal : platformWords(platform).launch;
}

// Each step is a list of parts; a part with `href` is a link the native side opens.
export function cookieSteps(origin = cursorOrigin, platform = null) {
    const domain = new URL(origin).host;
    return [
        [{ text: 'Open ' }, { text: `${domain}/dashboard`, href: `${origin}/dashboard` }, { text: ', log in' }],
        [{ text: platformWords(platform).devTools }],
        [{ text: `Storage → Cookies → https://${domain}` }],
        [{ text: 'Find WorkosCursorSessionToken, copy its value' }],
        [{ text: 'Paste it below and Save' }],
    ];
}

export const themeChoices = [
    { value: 'system', label: 'System' },
    { value: 'light', label: 'Light' },
    { value: 'dark', label: 'Dark' },
];

export const KEEP_DELETED_LOGS_KEY = 'keepDeletedLogs';
export const KEEP_DELETED_TEXT = 'Keep usage of deleted logs';
export const KEEP_DELETED_NOTE = 'Usage already counted stays when Claude Code deletes old transcripts or Codex sessions are archived';

// What is kept of deleted logs (the snapshot's `retained`): "$123.45 from 37 deleted log
// files, since 2026-09-02"; '' when nothing is kept.
export function retainedText(retained) {
    const files = retained?.files;
    if (!Number.isInteger(files) || files <= 0) return '';
    const cost = Number.isFinite(retained.costUSD) ? retained.costUSD : 0;
    const since = /^\d{4}-\d{2}-\d{2}$/.test(retained.since ?? '') ? `, since ${retained.since}` : '';
    return `${formatMoney(cost)} from ${files} deleted log ${files === 1 ? 'file' : 'files'}${since}`;
}

// The question before kept usage is dropped, by "Forget" or by turning keeping off.
export function forgetQuestion(retained, turningOff = false) {
    const what = retainedText(retained).replace(/, since .*$/, '');
    const lead = turningOff ? 'Turning this off forgets' : 'Forget';
    return `${lead} ${what}? Those days will show less, and the usage cannot be brought back.`;
}

export const REPRICE_TEXT = 'Reprice all usage with current prices';

// The prices row, from the snapshot's `prices`: the date the prices in use were last known
// current ("2026-12-16" → "Prices updated December 16, 2026") and, once downloads have failed
// for a week, why. Nothing before the first snapshot says which prices are in use.
export function priceStatusTexts(prices) {
    const updated = /^\d{4}-\d{2}-\d{2}$/.test(prices?.updated ?? '')
        ? `Prices updated ${longDate(prices.updated)}, ${prices.updated.slice(0, 4)}`
        : '';
    const problem = prices?.problem ? `can't reach the price list: ${prices.problem}` : '';
    return { updated, problem };
}

// The data folder row, from the snapshot's `saveProblem`: shown while saving fails, so that the
// figures on screen are known not to be on disk yet.
export function saveProblemText(saveProblem) {
    if (!saveProblem || typeof saveProblem.folder !== 'string' || !saveProblem.folder) return '';
    const reason = typeof saveProblem.reason === 'string' && saveProblem.reason ? saveProblem.reason : 'unknown reason';
    return `Zelk can't save its data in ${saveProblem.folder}: ${reason}`;
}
