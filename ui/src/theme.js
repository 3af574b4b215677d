// Theme application: "system" (or nothing) leaves the page to the system appearance; any other
// value goes on the root element unchanged and the stylesheet picks the palette.

export function setThemeAttribute(root, value) {
    if (value === null || value === undefined || value === 'system') root.removeAttribute('data-theme');
    else root.setAttribute('data-theme', String(value));
}

// Follows the setting for the page's lifetime, also when another window changes it. A change
// that arrives before the first read completes wins over that read.
export function applyTheme(layer, root) {
    let changed = false;
    layer.watchSetting('theme', (value) => {
        changed = true;
        setThemeAttribute(root, value);
    });
    layer.readTheme().then(
        (value) => {
            if (!changed) setThemeAttribute(root, value);
        },
        () => {},
    );
}
