// Native commands the views use.
import { OPEN_SETTINGS } from './events.js';

export function createCommands(bridge, events) {
    const call = (cmd, args) => bridge.call(cmd, args).then(() => undefined);
    return {
        showDashboard: () => call('show_dashboard', {}),
        // Settings scroll into view only once the dashboard is there to listen.
        reconnect: async () => {
            await call('show_dashboard', {});
            await events.emit(OPEN_SETTINGS);
        },
        openUrl: (url) => call('open_url', { url }),
        loginItemIsEnabled: () => bridge.call('login_item_is_enabled', {}).then((value) => value === true),
        loginItemEnable: () => call('login_item_enable', {}),
        loginItemDisable: () => call('login_item_disable', {}),
    };
}
