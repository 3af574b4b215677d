import { test } from 'node:test';
import assert from 'node:assert/strict';
import { src } from './helpers.mjs';
import { deferred, fakeNative, settle } from './fake_transport.mjs';

const { createBridge } = await import(src('bridge.js'));
const { createPage } = await import(src('page.js'));
const { createSettingsForm, SAVED_MS } = await import(src('settings_form.js'));

// Timers the test runs by hand.
function manualTimers() {
    const waiting = new Map();
    let next = 1;
    return {
        waiting,
        set(callback, ms) {
            waiting.set(next, { callback, ms });
            return next++;
        },
        clear(id) {
            waiting.delete(id);
        },
        fire(id) {
            const { callback } = waiting.get(id);
            waiting.delete(id);
            callback();
        },
    };
}

function formOn(native, timers = manualTimers(), layerPatch = {}) {
    const layer = { ...createPage(createBridge(native.transport)), ...layerPatch };
    const states = [];
    const form = createSettingsForm(layer, (s) => states.push(s), timers);
    return { form, states, timers, layer };
}

test('settings form: the stored values arrive unless the field was touched first', async () => {
    for (const touchFirst of [false, true]) {
        const native = fakeNative();
        native.state.cookie = 'stored-cookie';
        native.state.loginItem = true;
        native.stores['settings.json'].set('theme', 'dark');
        const { form } = formOn(native);
        form.load();
        if (touchFirst) {
            form.typeCookie('typed');
            form.chooseTheme('light');
            await form.toggleLogin(false);
        }
        await settle();
        const { cookieText, themeChoice, launchAtLogin } = form.state();
        assert.equal(native.state.loginItem, !touchFirst);
        assert.deepEqual(
            { cookieText, themeChoice, launchAtLogin },
            touchFirst
                ? { cookieText: 'typed', themeChoice: 'light', launchAtLogin: false }
                : { cookieText: 'stored-cookie', themeChoice: 'dark', launchAtLogin: true },
        );
    }
});

test('settings form: save stores the trimmed cookie, then "Saved" for two seconds per save', async () => {
    const native = fakeNative();
    const { form, timers } = formOn(native);
    form.typeCookie('  abc \t');
    await form.save();
    assert.equal(native.state.cookie, 'abc');
    assert.equal(form.state().cookieText, '  abc \t');
    assert.equal(form.state().justSaved, true);
    await form.save();
    const ids = [...timers.waiting.keys()];
    assert.deepEqual([...timers.waiting.values()].map((t) => t.ms), [SAVED_MS, SAVED_MS]);
    assert.deepEqual(
        native.transport.requests.filter((r) => r.cmd === 'emit').map((r) => r.args.event),
        ['refresh-requested', 'refresh-requested'],
    );
    // The first timer to run out turns the button back.
    timers.fire(ids[0]);
    assert.equal(form.state().justSaved, false);
    form.dispose();
    assert.equal(timers.waiting.size, 0, 'disposing clears the remaining timer');
});

test('settings form: a failed store or refresh request shows no "Saved"', async () => {
    for (const failing of ['cookie_set', 'emit']) {
        const native = fakeNative();
        native.state.failing.add(failing);
        const { form, timers } = formOn(native);
        form.typeCookie('x');
        await form.save();
        assert.equal(form.state().justSaved, false, failing);
        assert.equal(timers.waiting.size, 0);
        const refreshes = native.transport.requests.filter((r) => r.cmd === 'emit').length;
        assert.equal(refreshes, failing === 'cookie_set' ? 0 : 1, failing);
    }
});

test('settings form: launch at login shows the wish at once and flips back when refused', async () => {
    const refusal = deferred();
    const native = fakeNative();
    const { form, states } = formOn(native, manualTimers(), {
        loginItemEnable: () => refusal.promise,
        loginItemDisable: () => Promise.resolve(),
    });
    const done = form.toggleLogin(true);
    assert.equal(form.state().launchAtLogin, true);
    refusal.reject(new Error('no'));
    await done;
    assert.equal(form.state().launchAtLogin, false);
    assert.deepEqual(states.map((s) => s.launchAtLogin), [true, false]);
    await form.toggleLogin(false);
    assert.equal(form.state().launchAtLogin, false);
});

test('settings form: budgets load into their fields, save when valid and say why when not', async () => {
    const native = fakeNative();
    native.stores['settings.json'].set('dailyBudgetUSD', 12.5);
    const { form } = formOn(native);
    form.load();
    await settle();
    assert.deepEqual(form.state().budgetText, { dailyBudgetUSD: '12.50', monthlyBudgetUSD: '' });

    const cases = [
        // key, typed, stored afterwards (undefined: none), field afterwards, message
        ['monthlyBudgetUSD', '$400', 400, '400', ''],
        ['monthlyBudgetUSD', '400.5', 400.5, '400.50', ''],
        ['monthlyBudgetUSD', '12.345', 400.5, '12.345', 'Use at most two decimals (whole cents).'],
        ['monthlyBudgetUSD', '0', 400.5, '0', 'A budget must be more than $0.'],
        ['monthlyBudgetUSD', 'lots', 400.5, 'lots', 'Enter an amount in dollars, such as 40 or 12.50.'],
        ['dailyBudgetUSD', '  ', undefined, '', ''],
    ];
    for (const [key, typed, stored, field, error] of cases) {
        form.typeBudget(key, typed);
        assert.equal(form.state().budgetError[key], '', 'typing clears the message');
        await form.commitBudget(key);
        await settle();
        assert.equal(native.stores['settings.json'].get(key), stored, typed);
        assert.equal(form.state().budgetText[key], field, typed);
        assert.equal(form.state().budgetError[key], error, typed);
    }
    // What the native side refuses is said too, and the typed text stays.
    native.state.failing.add('setting_set');
    form.typeBudget('dailyBudgetUSD', '40');
    await form.commitBudget('dailyBudgetUSD');
    assert.equal(form.state().budgetText.dailyBudgetUSD, '40');
    assert.equal(form.state().budgetError.dailyBudgetUSD, "Couldn't save the budget: setting_set refused");
});

test('settings form: a theme choice shows at once and is written; nothing changes after dispose', async () => {
    const native = fakeNative();
    const { form, states } = formOn(native);
    form.chooseTheme('dark');
    assert.equal(form.state().themeChoice, 'dark');
    await settle();
    assert.equal(native.stores['settings.json'].get('theme'), 'dark');
    form.dispose();
    form.typeCookie('late');
    assert.equal(states.at(-1).cookieText, '');
});

test('settings form: Refresh asks for the price list, then offers to reprice once its pass has run', async () => {
    const native = fakeNative();
    const { form } = formOn(native);
    const asked = () => native.transport.requests.filter((r) => r.cmd === 'emit').map((r) => r.args.payload);

    form.snapshotArrived(); // a pass nobody asked for changes nothing
    assert.equal(form.state().prices, 'idle');
    await form.reprice(); // nothing is offered yet
    assert.deepEqual(asked(), []);

    await form.refreshPrices();
    assert.equal(form.state().prices, 'refreshing');
    await form.refreshPrices(); // already asked: not twice
    assert.deepEqual(asked(), [{ prices: true }]);
    form.snapshotArrived();
    assert.equal(form.state().prices, 'offered');

    await form.reprice();
    assert.equal(form.state().prices, 'repricing');
    assert.deepEqual(asked(), [{ prices: true }, { reprice: true }]);
    form.snapshotArrived();
    assert.equal(form.state().prices, 'idle');
});

test('settings form: the pass a price request asked for may end before the request is answered', async () => {
    const answer = deferred();
    const native = fakeNative();
    const { form } = formOn(native, manualTimers(), { requestPriceRefresh: () => answer.promise });
    const asked = form.refreshPrices();
    form.snapshotArrived();
    answer.resolve();
    await asked;
    assert.equal(form.state().prices, 'offered');
});

test('settings form: a price request that cannot be sent leaves things as they were', async () => {
    const native = fakeNative();
    const { form } = formOn(native);
    await form.refreshPrices();
    form.snapshotArrived();
    native.state.failing.add('emit');
    await form.reprice();
    assert.equal(form.state().prices, 'offered');
    await form.refreshPrices();
    assert.equal(form.state().prices, 'offered');
});
