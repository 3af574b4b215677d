// The tools, one entry each in tools.json, which the native side mirrors (a C++ test holds the
// two alike). Every list, stack, filter, tooltip and export goes over them in this order.
import tools from './tools.json' with { type: 'json' };

export const toolOrder = tools.map((tool) => tool.id);

export const toolMeta = Object.fromEntries(
    tools.map(({ id, label, color }) => [id, { label, color }]),
);

export function allToolsShown() {
    return Object.fromEntries(toolOrder.map((tool) => [tool, true]));
}
