import { test } from 'node:test';
import assert from 'node:assert/strict';
import { src } from './helpers.mjs';

const { cursorStatusText, cookieSteps, themeChoices, platformWords, launchNote, priceStatusTexts } = await import(src('model/settings.js'));

test('status text per Cursor status', () => {
    const table = [
        ['ok', 'Connected. Billed usage is syncing.'],
        ['unauthorized', 'Cookie expired or invalid. Paste a fresh one below.'],
        ['error', "Couldn't reach cursor.com. Zelk will retry automatically."],
        ['disabled', 'Not connected yet.'],
        ['other', ''],
        [undefined, ''],
    ];
    for (const [status, text] of table) assert.equal(cursorStatusText(status), text, String(status));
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
