import { useEffect, useState } from 'preact/hooks';
import { page } from '../page.js';

// The current snapshot, or null until the cached one is read or the first broadcast arrives.
export function useSnapshot() {
    const [snapshot, setSnapshot] = useState(null);
    useEffect(() => page().subscribeSnapshot(setSnapshot), []);
    return snapshot;
}
