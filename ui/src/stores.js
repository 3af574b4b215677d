// The page's view of the two stores. Both live on the native side and are shared by every
// window; the cookie lives in the credential store behind cookie_get and cookie_set.
import { BUDGET_KEYS, budgetsFrom } from './model/budget.js';
import { KEEP_DELETED_LOGS_KEY } from './model/settings.js';

export const SETTINGS_FILE = 'settings.json';
export const CACHE_FILE = 'cache.json';
export const STORE_CHANGE = 'store://change';

const present = (got) => Boolean(got?.exists) && got.value !== null && got.value !== undefined;

export function createStores(bridge) {
    let opened = null;

    // Each file is opened at most once per page; a failed open may be tried again later.
    function openStores() {
        if (!opened) {
            opened = Promise.all([
                bridge.call('store_open', { autoSave: true, name: SETTINGS_FILE }),
                bridge.call('store_open', { autoSave: false, name: CACHE_FILE }),
            ]).then(([settings, cache]) => ({
                settings: { name: SETTINGS_FILE, path: settings?.path, resourceId: settings?.resourceId },
                cache: { name: CACHE_FILE, path: cache?.path, resourceId: cache?.resourceId },
            }));
            opened.catch(() => {
                opened = null;
            });
        }
        return opened;
    }

    async function readTheme() {
        const { settings } = await openStores();
        const got = await bridge.call('store_get', { key: 'theme', name: settings.name });
        return present(got) ? got.value : 'system';
    }

    async function readCookie() {
        const cookie = await bridge.call('cookie_get', {});
        return typeof cookie === 'string' ? cookie : '';
    }

    // On unless the setting is false.
    async function readKeepDeletedLogs() {
        const { settings } = await openStores();
        const got = await bridge.call('store_get', { key: KEEP_DELETED_LOGS_KEY, name: settings.name });
        return !(present(got) && got.value === false);
    }

    async function readSettings() {
        const [cursorCookie, theme, keepDeletedLogs] = await Promise.all([readCookie(), readTheme(), readKeepDeletedLogs()]);
        return { cursorCookie, theme, keepDeletedLogs };
    }

    async function writeSetting(key, value) {
        if (key === 'cursorCookie') {
            await bridge.call('cookie_set', { value: String(value ?? '') });
            return;
        }
        if (key === 'theme') {
            const { settings } = await openStores();
            await bridge.call('store_set', { key, name: settings.name, value });
            return;
        }
        if (BUDGET_KEYS.includes(key) || key === KEEP_DELETED_LOGS_KEY || key === 'leftOutTools') {
            // The native settings layer checks the value; null removes a budget.
            await bridge.call('setting_set', { key, value: value ?? null });
            return;
        }
        throw new Error(`writeSetting: unknown setting "${key}"`);
    }

    // { dailyUSD, monthlyUSD }, each null when not set.
    async function readBudgets() {
        const { settings } = await openStores();
        const got = await Promise.all(BUDGET_KEYS.map((key) => bridge.call('store_get', { key, name: settings.name })));
        return budgetsFrom(Object.fromEntries(BUDGET_KEYS.map((key, i) => [key, present(got[i]) ? got[i].value : null])));
    }

    async function readCachedSnapshot() {
        const { cache } = await openStores();
        const got = await bridge.call('store_get', { key: 'data', name: cache.name });
        return present(got) ? got.value : null;
    }

    // Calls back with each new value of one settings key (null once the key is gone). Listening
    // starts once the store is open; the returned function ends it, also before that.
    function watchSetting(key, callback) {
        let stop = null;
        let cancelled = false;
        openStores().then(
            ({ settings }) => {
                if (cancelled) return;
                stop = bridge.listen(STORE_CHANGE, (change) => {
                    if (change?.resourceId !== settings.resourceId || change?.key !== key) return;
                    callback(change.exists ? change.value ?? null : null);
                });
            },
            () => {},
        );
        return () => {
            cancelled = true;
            stop?.();
        };
    }

    // Calls back with { dailyUSD, monthlyUSD } once read and again after every change of either,
    // from any window; a change that arrives before the first read wins over that read.
    function watchBudgets(callback) {
        const values = {};
        const changed = new Set();
        let read = false;
        const send = () => callback(budgetsFrom(values));
        const stops = BUDGET_KEYS.map((key) =>
            watchSetting(key, (value) => {
                values[key] = value;
                changed.add(key);
                if (read) send();
            }),
        );
        openStores()
            .then(({ settings }) => Promise.all(BUDGET_KEYS.map((key) => bridge.call('store_get', { key, name: settings.name }))))
            .then(
                (got) => {
                    BUDGET_KEYS.forEach((key, i) => {
                        if (!changed.has(key)) values[key] = present(got[i]) ? got[i].value : null;
                    });
                    read = true;
                    send();
                },
                () => {
                    read = true;
                    if (changed.size) send();
                },
            );
        return () => stops.forEach((stop) => stop());
    }

    return { watchBudgets, openStores, readSettings, readKeepDeletedLogs, readTheme, readBudgets, writeSetting, readCachedSnapshot, watchSetting };
}
