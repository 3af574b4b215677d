// The page-side layer, bound to one bridge: stores, events and native commands.
import { pageBridge } from './bridge.js';
import { createCommands } from './commands.js';
import { createEvents } from './events.js';
import { createStores } from './stores.js';

export function createPage(bridge) {
    const stores = createStores(bridge);
    const events = createEvents(bridge, stores);
    return { bridge, ...stores, ...events, ...createCommands(bridge, events) };
}

let shared = null;

export function page() {
    if (!shared) shared = createPage(pageBridge());
    return shared;
}
