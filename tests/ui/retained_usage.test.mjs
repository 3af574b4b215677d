import { test } from 'node:test';
import assert from 'node:assert/strict';
import { src } from './helpers.mjs';
import { fakeNative, settle } from './fake_transport.mjs';

const { retainedText, forgetQuestion } = await import(src('model/settings.js'));
const { createBridge } = await import(src('bridge.js'));
const { createPage } = await import(src('page.js'));
const { createSettingsForm } = await import(src('settings_form.js'));

test('what is kept of deleted logs, in one line', () => {
    const table = [
        [{ costUSD: 123.45, files: 37, since: '2026-09-02' }, '$123.45 from 37 deleted log files, since 2026-09-02'],
        [{ costUSD: 0.004, files: 1, since: '2026-12-01' }, '$0.00 from 1 deleted log file, since 2026-12-01'],
        [{ costUSD: 2.5, files: 2, since: 'yesterday' }, '$2.50 from 2 deleted log files'],
        [{ costUSD: 2.5, files: 0, since: '2026-12-01' }, ''],
        [{ costUSD: 2.5, files: 1.5 }, ''],
        [null, ''],
        [undefined, ''],
    ];
    for (const [retained, text] of table) assert.equal(retainedText(retained), text, JSON.stringify(retained));
    const kept = { costUSD: 123.45, files: 37, since: '2026-09-02' };
    assert.equal(forgetQuestion(kept), 'Forget $123.45 from 37 deleted log files? Those days will show less, and the usage cannot be brought back.');
    assert.equal(
        forgetQuestion(kept, true),
        'Turning this off forgets $123.45 from 37 deleted log files? Those days will show less, and the usage cannot be brought back.',
    );
});

function formOn(native) {
    native.stores['settings.json'] ??= new Map();
    const layer = createPage(createBridge(native.transport));
    const form = createSettingsForm(layer, () => {});
    return form;
}

const emits = (native) => native.transport.requests.filter((r) => r.cmd === 'emit').map((r) => r.args.payload ?? {});
const writes = (native) => native.transport.requests.filter((r) => r.cmd === 'setting_set').map((r) => [r.args.key, r.args.value]);
const kept = { costUSD: 12.5, files: 3, since: '2026-09-02' };

test('keeping is on unless the setting says false', async () => {
    for (const [stored, expected] of [[undefined, true], [true, true], [false, false], ['no', true]]) {
        const native = fakeNative();
        if (stored !== undefined) native.stores['settings.json'].set('keepDeletedLogs', stored);
        const form = formOn(native);
        form.load();
        await settle();
        assert.equal(form.state().keepDeleted, expected, String(stored));
    }
});

test('"Forget" drops the kept usage only once confirmed', async () => {
    const native = fakeNative();
    const form = formOn(native);
    form.askForget();
    assert.equal(form.state().confirming, 'forget');
    form.cancelConfirm();
    assert.equal(form.state().confirming, null);
    assert.deepEqual(emits(native), [], 'cancelled: nothing asked');
    form.askForget();
    await form.confirm();
    assert.equal(form.state().confirming, null);
    assert.deepEqual(emits(native), [{ forgetRetained: true }]);
    assert.deepEqual(writes(native), [], 'the setting stays on');
});

test('turning keeping off asks first while usage is kept; on and off without kept usage go at once', async () => {
    const native = fakeNative();
    const form = formOn(native);
    await form.toggleKeepDeleted(false, kept);
    assert.equal(form.state().confirming, 'off');
    assert.deepEqual(writes(native), []);
    form.cancelConfirm();
    assert.equal(form.state().keepDeleted, true);
    await form.toggleKeepDeleted(false, kept);
    await form.confirm();
    assert.equal(form.state().keepDeleted, false);
    assert.deepEqual(writes(native), [['keepDeletedLogs', false]]);
    await form.toggleKeepDeleted(true, null);
    await form.toggleKeepDeleted(false, { files: 0 });
    assert.deepEqual(writes(native), [['keepDeletedLogs', false], ['keepDeletedLogs', true], ['keepDeletedLogs', false]]);
    assert.equal(emits(native).length, 3, 'each change asks for a pass');
});
