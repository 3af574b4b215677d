// Native commands the views use.
import { OPEN_DAY, OPEN_SETTINGS, TRAY_STATUS } from './events.js';
import { readLogFolders } from './model/log_folders.js';

// What the native side says about the running program: the platform ("macos", "linux" or
// "browser"), the log folders searched per tool, written with "~" for the home folder, and why
// launch at login cannot be turned on from where the program runs (null when it can).
export const unknownConfig = Object.freeze({ platform: null, logRoots: {}, loginItemRefusal: null });

export function readConfig(value) {
    const platform = typeof value?.platform === 'string' ? value.platform : null;
    const logRoots = {};
    for (const [tool, folders] of Object.entries(value?.logRoots ?? {})) {
        if (Array.isArray(folders)) logRoots[tool] = folders.filter((f) => typeof f === 'string');
    }
    const refusal = value?.loginItemRefusal;
    const loginItemRefusal = typeof refusal === 'string' && refusal !== '' ? refusal : null;
    return { platform, logRoots, loginItemRefusal };
}

// Whether the status item is in a tray: true, false, or null while the native side has not
// said (and in a browser, where there is no tray).
export function readTrayShown(value) {
    return typeof value?.shown === 'boolean' ? value.shown : null;
}

export function createCommands(bridge, events) {
    const call = (cmd, args, options) => bridge.call(cmd, args, options).then(() => undefined);
    let config = null;

    // Shows the dashboard, then tells it what to show once the command has completed.
    async function showDashboardAt(target, event, payload) {
        await call('show_dashboard', {}, { target });
        await events.emit(event, payload);
    }

    return {
        showDashboard: () => call('show_dashboard', {}),
        hidePopover: () => call('hide_popover', {}),
        quit: () => call('quit', {}),
        // Calls `onShown` with the tray's state now and at every change; answers the function
        // that stops it. A change heard before the question's answer wins over that answer.
        followTray(onShown) {
            let active = true;
            let heard = false;
            const unlisten = bridge.listen(TRAY_STATUS, (payload) => {
                if (!active) return;
                heard = true;
                onShown(readTrayShown(payload));
            });
            bridge.call('tray_status', {}).then(
                (value) => {
                    if (active && !heard) onShown(readTrayShown(value));
                },
                () => {},
            );
            return () => {
                active = false;
                unlisten();
            };
        },
        // Settings scroll into view only once the dashboard is there to listen.
        reconnect: () => showDashboardAt({ kind: 'settings' }, OPEN_SETTINGS, {}),
        openDay: (date) => showDashboardAt({ kind: 'day', date }, OPEN_DAY, { date }),
        openUrl: (url) => call('open_url', { url }),
        logFolders: () => bridge.call('log_folders', {}).then(readLogFolders),
        // Answers the folder in the form it was stored.
        addLogFolder: (tool, path) => bridge.call('log_folder_add', { tool, path }),
        removeLogFolder: (tool, path) => call('log_folder_remove', { tool, path }),
        // The chosen folder, or null when the chooser was cancelled.
        chooseFolder: () => bridge.call('choose_folder', {}).then((value) => (typeof value === 'string' ? value : null)),
        loginItemIsEnabled: () => bridge.call('login_item_is_enabled', {}).then((value) => value === true),
        loginItemEnable: () => call('login_item_enable', {}),
        loginItemDisable: () => call('login_item_disable', {}),
        // Asked once per page; a failed question is asked again next time.
        appConfig() {
            if (!config) {
                config = bridge.call('app_config', {}).then(readConfig, () => {
                    config = null;
                    return unknownConfig;
                });
            }
            return config;
        },
    };
}
