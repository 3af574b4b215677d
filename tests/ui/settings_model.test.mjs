import { test } from 'node:test';
import assert from 'node:assert/strict';
import { src } from './helpers.mjs';

const { cursorStatusText, cursorBillingText, cursorCompleteText, cookieSteps, themeChoices, platformWords, launchNote, priceStatusTexts, saveProblemText } = await import(src('model/settings.js'));

test('status text per Cursor status', () => {
    const table = [
        ['ok', 'Connected. Usage at API rates is syncing.'],
        ['unauthorized', 'Your Cursor session ended; paste a new cookie'],
        ['blocked', 'Cursor answered with a browser check instead of usage. Zelk will try again later; nothing to change here.'],
        ['unsupported', "Cursor doesn't report usage for this account through this endpoint yet"],
        ['error', "Couldn't reach cursor.com. Zelk will retry automatically."],
        ['disabled', 'Not connected yet.'],
        ['other', ''],
        [undefined, ''],
    ];
    for (const [status, text] of table) assert.equal(cursorStatusText(status), text, String(status));
});

test('the billing cycle\'s on-demand spend, once known', () => {
    const table = [
        [{ onDemandCents: 310 }, 'billed this cycle: $3.10 on demand'],
        [{ onDemandCents: 0 }, 'billed this cycle: $0.00 on demand'],
        [{ onDemandCents: 123456.5 }, 'billed this cycle: $1234.57 on demand'],
        [{ cycleStart: '2025-12-05T09:12:44.000Z', cycleEnd: '2026-01-05T09:12:44.000Z' }, ''],
        [{ onDemandCents: '310' }, ''],
        [{ onDemandCents: null }, ''],
        [null, ''],
        [undefined, ''],
    ];
    for (const [billing, text] of table) assert.equal(cursorBillingText(billing), text, JSON.stringify(billing));
});

test('the day from which Cursor figures are whole, when a sync was cut', () => {
    const table = [
        ['2025-11-05', 'Cursor figures are complete from November 5, 2025 on; earlier days miss the events past the 12,000 Zelk reads per sync.'],
        ['2026-01-01', 'Cursor figures are complete from January 1, 2026 on; earlier days miss the events past the 12,000 Zelk reads per sync.'],
        [undefined, ''],
        [null, ''],
        ['soon', ''],
    ];
    for (const [from, text] of table) assert.equal(cursorCompleteText(from), text, String(from));
});

test('five cookie steps naming the Cursor service and the platform\'s shortcut', () => {
    const text = (step) => step.map((part) => part.text).join('');
    const steps = cookieSteps(undefined, 'macos');
    assert.deepEqual(steps.map(text), [
        'Open cursor.com/dashboard, log in',
        'Press ⌥⌘I → Application tab',
        'Storage → Cookies → https://cursor.com',
        'Find WorkosCursorSessionToken, copy its value',
        'Paste it below and Save',
    ]);
    for (const platform of ['linux', 'browser', null]) {
        assert.equal(text(cookieSteps(undefined, platform)[1]), 'Press Ctrl+Shift+I → Application tab', String(platform));
    }
    assert.equal(steps[0][1].href, 'https://cursor.com/dashboard');
    assert.equal(text(cookieSteps('https://example.test')[2]), 'Storage → Cookies → https://example.test');
});

test('appearance choices in order', () => {
    assert.deepEqual(themeChoices.map((c) => [c.value, c.label]), [['system', 'System'], ['light', 'Light'], ['dark', 'Dark']]);
});

test('the words of each platform', () => {
    assert.deepEqual(platformWords('macos'), {
        devTools: 'Press ⌥⌘I → Application tab',
        appearance: 'System follows your macOS setting',
        launch: 'Start Zelk automatically in the menu bar',
    });
    const elsewhere = {
        devTools: 'Press Ctrl+Shift+I → Application tab',
        appearance: 'System follows your system setting',
        launch: 'Start Zelk automatically when you log in',
    };
    for (const platform of ['linux', 'browser', 'beos', null, undefined]) assert.deepEqual(platformWords(platform), elsewhere, String(platform));
});

test('launch at login says why it cannot be turned on, when the native side says so', () => {
    const move = 'Move Zelk to Applications to start it at login';
    assert.equal(launchNote('macos', move), move);
    assert.equal(launchNote('macos', null), 'Start Zelk automatically in the menu bar');
    assert.equal(launchNote('macos', ''), 'Start Zelk automatically in the menu bar');
    assert.equal(launchNote('linux'), 'Start Zelk automatically when you log in');
});

test('the prices row: the date the prices were last known current, and why after a week of failures', () => {
    const table = [
        [{ source: 'builtin', updated: '2026-12-16', origin: 'abc', problem: '' }, { updated: 'Prices updated December 16, 2026', problem: '' }],
        [
            { source: 'download', updated: '2027-01-02', origin: 'https://x', problem: 'request to https://x failed: Couldn\'t resolve host name' },
            { updated: 'Prices updated January 2, 2027', problem: "can't reach the price list: request to https://x failed: Couldn't resolve host name" },
        ],
        [{ updated: 'yesterday' }, { updated: '', problem: '' }],
        [undefined, { updated: '', problem: '' }],
    ];
    for (const [prices, texts] of table) assert.deepEqual(priceStatusTexts(prices), texts, JSON.stringify(prices));
});

test('the data folder row says where and why saving fails, and nothing while it works', () => {
    const table = [
        [undefined, ''],
        [null, ''],
        [{ folder: '', reason: 'x' }, ''],
        [{ folder: '/home/u/.local/share/dev.vantor.zelk', reason: 'No space left on device' },
            "Zelk can't save its data in /home/u/.local/share/dev.vantor.zelk: No space left on device"],
        [{ folder: '/ro', reason: 'it is not a folder' }, "Zelk can't save its data in /ro: it is not a folder"],
        [{ folder: '/ro' }, "Zelk can't save its data in /ro: unknown reason"],
    ];
    for (const [problem, text] of table) assert.equal(saveProblemText(problem), text, JSON.stringify(problem));
});
