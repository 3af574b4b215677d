// Application events and the snapshot subscription the views render from.

export const ROLLUPS_UPDATED = 'rollups-updated';
export const REFRESH_REQUESTED = 'refresh-requested';
export const OPEN_SETTINGS = 'open-settings';
export const OPEN_DAY = 'open-day';
// The native side's word on whether the status item is in a tray: { shown }.
export const TRAY_STATUS = 'tray-status';

export function createEvents(bridge, stores) {
    async function emit(event, payload = {}) {
        await bridge.call('emit', { event, payload });
    }

    // The native refresh engine merges requests that arrive during a pass into one more pass.
    function requestRefresh() {
        return emit(REFRESH_REQUESTED);
    }

    // A refresh that downloads the price list now, whenever it last did.
    function requestPriceRefresh() {
        return emit(REFRESH_REQUESTED, { prices: true });
    }

    // A refresh that reads every log again, pricing all usage with the prices in use.
    function requestReprice() {
        return emit(REFRESH_REQUESTED, { reprice: true });
    }

    // A refresh that first drops what is kept of deleted logs.
    function requestForgetRetained() {
        return emit(REFRESH_REQUESTED, { forgetRetained: true });
    }

    // Hands the view the cached snapshot and then every broadcast one. A cached read that
    // completes after a broadcast, or after unsubscribing, is dropped.
    function subscribeSnapshot(onSnapshot) {
        let active = true;
        let delivered = false;
        const unlisten = bridge.listen(ROLLUPS_UPDATED, (snapshot) => {
            if (!active) return;
            delivered = true;
            onSnapshot(snapshot);
        });
        stores.readCachedSnapshot().then(
            (snapshot) => {
                if (!active || delivered || !snapshot) return;
                delivered = true;
                onSnapshot(snapshot);
            },
            () => {},
        );
        return () => {
            active = false;
            unlisten();
        };
    }

    return { emit, requestRefresh, requestPriceRefresh, requestReprice, requestForgetRetained, subscribeSnapshot, listen: bridge.listen };
}
