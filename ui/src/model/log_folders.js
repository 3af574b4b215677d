// The settings' list of log folders: per tool, the folders Zelk reads, what the latest pass
// found in each, and the folders the person added (the only ones that can be removed).
import { toolMeta, toolOrder } from './tools.js';

const STATES = new Set(['found', 'missing', 'unreadable', 'off', 'pending']);

// The native answer of `log_folders`, checked: { <tool>: [{ path, label, state, files, added }] }.
export function readLogFolders(value) {
    const folders = {};
    for (const tool of toolOrder) {
        const list = value?.[tool];
        if (!Array.isArray(list)) continue;
        folders[tool] = list
            .filter((entry) => typeof entry?.path === 'string')
            .map((entry) => ({
                path: entry.path,
                label: typeof entry.label === 'string' ? entry.label : entry.path,
                state: STATES.has(entry.state) ? entry.state : 'pending',
                files: Number.isInteger(entry.files) && entry.files >= 0 ? entry.files : null,
                added: entry.added === true,
            }));
    }
    return folders;
}

// The tools with a folder the latest pass found, from the checked list.
export function foundTools(folders) {
    return new Set(Object.keys(folders ?? {}).filter((tool) => folders[tool].some((folder) => folder.state === 'found')));
}

export function folderStatusText({ state, files }) {
    switch (state) {
        case 'found':
            if (files === 0) return 'Found, no log files';
            return `Found, ${files} log ${files === 1 ? 'file' : 'files'}`;
        case 'missing':
            return 'Not found';
        case 'unreadable':
            return "Found, but Zelk can't read it";
        case 'off':
            return 'Not read: left out';
        default:
            return 'Not read yet';
    }
}

// One section per tool with log folders, in display order.
export function logFolderSections(folders) {
    return toolOrder
        .filter((tool) => Array.isArray(folders?.[tool]))
        .map((tool) => ({
            tool,
            label: toolMeta[tool].label,
            leftOut: folders[tool].length > 0 && folders[tool].every((folder) => folder.state === 'off'),
            rows: folders[tool].map((folder) => ({
                key: folder.path,
                label: folder.label,
                path: folder.path,
                status: folderStatusText(folder),
                absent: folder.state === 'missing' || folder.state === 'unreadable',
                removable: folder.added,
            })),
        }));
}

// The "leftOutTools" setting once one tool is switched: the others left out stay so.
export function leftOutAfter(folders, tool, count) {
    const others = logFolderSections(folders)
        .filter((section) => section.leftOut && section.tool !== tool)
        .map((section) => section.tool);
    return toolOrder.filter((id) => others.includes(id) || (id === tool && !count));
}

// The desktop backends offer their own folder chooser; in a browser the person types a path.
export function addsByChooser(platform) {
    return platform === 'macos' || platform === 'linux';
}

// A typed folder: { path } to add, or { problem } to show instead.
export function typedFolder(text) {
    const path = String(text ?? '').trim();
    if (path === '') return { problem: "Type the folder's path first." };
    if (!(path.startsWith('/') || path === '~' || path.startsWith('~/'))) {
        return { problem: 'Type the whole path, starting with / or ~.' };
    }
    return { path };
}

// A refused change as the person reads it: the native reason without the command's name.
export function folderProblemText(error) {
    const text = String(error?.message ?? error ?? '');
    return text.replace(/^(log_folder_add|log_folder_remove|choose_folder|log_folders): /, '');
}
