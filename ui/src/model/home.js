// What the views say about where Zelk looks for logs, from the native side's configuration.
import { logTools, toolMeta, toolOrder } from './tools.js';

// Tools with log folders, in display order: [{ tool, label, folders }].
export function searchedFolders(logRoots) {
    return toolOrder
        .filter((tool) => (logRoots?.[tool] ?? []).length > 0)
        .map((tool) => ({ tool, label: toolMeta[tool].label, folders: logRoots[tool] }));
}

function joinWith(parts, word) {
    if (parts.length <= 1) return parts.join('');
    return `${parts.slice(0, -1).join(', ')} ${word} ${parts[parts.length - 1]}`;
}

const joinAnd = (parts) => joinWith(parts, 'and');

// The note for a home without usage, naming the folders searched.
export function emptyHomeNote(logRoots) {
    const searched = searchedFolders(logRoots);
    if (searched.length === 0) return { title: 'No usage found', detail: `Zelk found no ${joinWith(logTools.map((tool) => toolMeta[tool].label), 'or')} logs.` };
    const where = searched.map((s) => `${s.label} logs in ${joinAnd(s.folders)}`);
    // Lists of folders inside a list of tools: a comma tells where each tool's list ends.
    const nested = searched.some((s) => s.folders.length > 1) && where.length > 1;
    const text = nested ? `${where.slice(0, -1).join(', ')}, and ${where[where.length - 1]}` : joinAnd(where);
    return { title: 'No usage found', detail: `Zelk looked for ${text}.` };
}
