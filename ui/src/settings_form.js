// The settings section's behaviour apart from its markup: the stored values read on mount
// (without overwriting what the user touched first), the "Saved" timers, the rollback of a
// refused launch-at-login change, the budgets with their messages, and the price refresh with
// its offer to reprice once the refresh it asked for has run, and the usage kept of deleted logs
// with the confirmation before it is dropped. `onChange` receives each new state.
import { BUDGET_KEYS, budgetInputText, parseBudgetInput } from './model/budget.js';
import { KEEP_DELETED_LOGS_KEY } from './model/settings.js';

export const SAVED_MS = 2000;

export const initialSettingsForm = Object.freeze({
    cookieText: '',
    justSaved: false,
    launchAtLogin: false,
    themeChoice: 'system',
    // Per budget key: the field's text, and the message that says why it was not saved.
    budgetText: Object.freeze({ dailyBudgetUSD: '', monthlyBudgetUSD: '' }),
    budgetError: Object.freeze({ dailyBudgetUSD: '', monthlyBudgetUSD: '' }),
    // 'idle', 'refreshing' (a price refresh was asked for), 'offered' (it ran: repricing is
    // offered) or 'repricing' (asked for; until the pass that reads every log has run).
    prices: 'idle',
    keepDeleted: true,
    // null, or what waits for the user's confirmation: 'forget' (the kept usage) or 'off'
    // (turning keeping off, which forgets it too).
    confirming: null,
});

// The page's own timers, called as plain functions (a browser refuses them as methods).
const pageTimers = { set: (callback, ms) => setTimeout(callback, ms), clear: (id) => clearTimeout(id) };

export function createSettingsForm(layer, onChange, timers = pageTimers) {
    let state = initialSettingsForm;
    let live = true;
    const touched = { cookie: false, theme: false, login: false, keepDeleted: false, dailyBudgetUSD: false, monthlyBudgetUSD: false };
    const pending = new Set();

    const update = (patch) => {
        if (!live) return;
        state = { ...state, ...patch };
        onChange(state);
    };

    function load() {
        layer.readSettings().then(
            ({ cursorCookie, theme, keepDeletedLogs }) => {
                if (!touched.cookie) update({ cookieText: cursorCookie });
                if (!touched.theme) update({ themeChoice: String(theme) });
                if (!touched.keepDeleted) update({ keepDeleted: keepDeletedLogs !== false });
            },
            () => {},
        );
        layer.readBudgets().then(
            ({ dailyUSD, monthlyUSD }) => {
                const stored = { dailyBudgetUSD: dailyUSD, monthlyBudgetUSD: monthlyUSD };
                for (const key of BUDGET_KEYS) {
                    if (!touched[key]) setBudget(key, budgetInputText(stored[key]), '');
                }
            },
            () => {},
        );
        layer.loginItemIsEnabled().then(
            (enabled) => {
                if (!touched.login) update({ launchAtLogin: enabled });
            },
            () => {},
        );
    }

    function typeCookie(text) {
        touched.cookie = true;
        update({ cookieText: text });
    }

    // Stores the trimmed cookie and asks for a refresh; "Saved" shows only when both went out.
    async function save() {
        try {
            await layer.writeSetting('cursorCookie', state.cookieText.trim());
            await layer.requestRefresh();
        } catch {
            return;
        }
        update({ justSaved: true });
        // Each Save has its own timer; the first to run out turns the button back.
        const timer = timers.set(() => {
            pending.delete(timer);
            update({ justSaved: false });
        }, SAVED_MS);
        pending.add(timer);
    }

    function setBudget(key, text, error) {
        update({ budgetText: { ...state.budgetText, [key]: text }, budgetError: { ...state.budgetError, [key]: error } });
    }

    function typeBudget(key, text) {
        touched[key] = true;
        setBudget(key, text, '');
    }

    // Stores what the field holds when it is valid (empty: no budget); otherwise says why not
    // and stores nothing, so a half-typed amount never becomes a budget.
    async function commitBudget(key) {
        const typed = state.budgetText[key];
        const parsed = parseBudgetInput(typed);
        if (!parsed.ok) {
            setBudget(key, typed, parsed.error);
            return;
        }
        try {
            await layer.writeSetting(key, parsed.value);
        } catch (error) {
            setBudget(key, typed, `Couldn't save the budget: ${error?.message ?? error}`);
            return;
        }
        // Another change may have come in while the write went out.
        if (state.budgetText[key] === typed) setBudget(key, budgetInputText(parsed.value), '');
    }

    function chooseTheme(value) {
        touched.theme = true;
        update({ themeChoice: value });
        layer.writeSetting('theme', value).catch(() => {});
    }

    // Shown at once; flipped back when the system refuses.
    function toggleLogin(wanted) {
        touched.login = true;
        update({ launchAtLogin: wanted });
        const change = wanted ? layer.loginItemEnable() : layer.loginItemDisable();
        return change.catch(() => update({ launchAtLogin: !wanted }));
    }

    // Turning keeping on takes effect at once; turning it off while usage is kept asks first,
    // as it forgets that usage. `retained` is the snapshot's.
    async function toggleKeepDeleted(wanted, retained) {
        touched.keepDeleted = true;
        if (!wanted && retained?.files > 0) {
            update({ confirming: 'off' });
            return;
        }
        await writeKeepDeleted(wanted);
    }

    async function writeKeepDeleted(wanted) {
        update({ keepDeleted: wanted, confirming: null });
        try {
            await layer.writeSetting(KEEP_DELETED_LOGS_KEY, wanted);
            await layer.requestRefresh();
        } catch {
            update({ keepDeleted: !wanted });
        }
    }

    function askForget() {
        update({ confirming: 'forget' });
    }

    function cancelConfirm() {
        update({ confirming: null });
    }

    async function confirm() {
        if (state.confirming === 'off') {
            await writeKeepDeleted(false);
        } else if (state.confirming === 'forget') {
            update({ confirming: null });
            await layer.requestForgetRetained().catch(() => {});
        }
    }

    // Downloads the price list now; once the pass that does it has run, repricing is offered.
    // The state changes before the request goes out: the snapshot of that pass may arrive
    // before the answer to the request does.
    async function refreshPrices() {
        if (state.prices === 'refreshing' || state.prices === 'repricing') return;
        await ask('refreshing', () => layer.requestPriceRefresh());
    }

    async function reprice() {
        if (state.prices !== 'offered') return;
        await ask('repricing', () => layer.requestReprice());
    }

    async function ask(waiting, send) {
        const before = state.prices;
        update({ prices: waiting });
        try {
            await send();
        } catch {
            if (state.prices === waiting) update({ prices: before });
        }
    }

    // Each new snapshot ends the pass a price request was waiting for.
    function snapshotArrived() {
        if (state.prices === 'refreshing') update({ prices: 'offered' });
        else if (state.prices === 'repricing') update({ prices: 'idle' });
    }

    function dispose() {
        live = false;
        for (const timer of pending) timers.clear(timer);
        pending.clear();
    }

    return {
        load,
        typeCookie,
        save,
        typeBudget,
        commitBudget,
        chooseTheme,
        toggleLogin,
        refreshPrices,
        reprice,
        toggleKeepDeleted,
        askForget,
        cancelConfirm,
        confirm,
        snapshotArrived,
        dispose,
        state: () => state,
    };
}
