// The tools, one entry each in tools.json, which the native side mirrors (a C++ test holds the
// two alike). Every list, stack, filter, tooltip and export goes over them in this order.
import tools from './tools.json' with { type: 'json' };

export const toolOrder = tools.map((tool) => tool.id);

export const toolMeta = Object.fromEntries(
    tools.map(({ id, label, color }) => [id, { label, color }]),
);

// The tools that read logs on this machine (the others' usage comes from their service).
export const logTools = tools.filter((tool) => tool.logs).map((tool) => tool.id);

export function allToolsShown() {
    return Object.fromEntries(toolOrder.map((tool) => [tool, true]));
}

// How a tool's cost was worked out, where that is not the price list: Cursor's figure is the
// service's own price of each request at API rates, included and free requests too.
export const costNotes = { cursor: 'at API rates' };
