// Every list, stack, filter, tooltip and export goes over the tools in this order.
export const toolOrder = ['claude', 'codex', 'cursor'];

export const toolMeta = {
    claude: { label: 'Claude Code', color: '#D97757' },
    codex: { label: 'Codex', color: '#2A9D6F' },
    cursor: { label: 'Cursor', color: '#7C6EE8' },
};

export function allToolsShown() {
    return Object.fromEntries(toolOrder.map((tool) => [tool, true]));
}
