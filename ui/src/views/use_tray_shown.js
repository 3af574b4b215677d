import { useEffect, useState } from 'preact/hooks';
import { page } from '../page.js';

// Whether the status item is in a tray: true, false, or null until the native side says.
export function useTrayShown() {
    const [shown, setShown] = useState(null);
    useEffect(() => page().followTray(setShown), []);
    return shown;
}
