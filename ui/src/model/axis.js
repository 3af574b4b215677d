// Chart geometry with no DOM: bands, value ticks, label thinning, tooltip and quiet-marker placement.
import { countText } from '../format.js';

export const CHART_HEIGHT = 260;
export const MARGIN = { top: 8, right: 8, left: 0, bottom: 0 };
export const VALUE_AXIS_WIDTH = 48;
export const CATEGORY_AXIS_HEIGHT = 30;
export const BAND_GAP = 0.1;
export const LABEL_GAP = 5;

export function plotArea(width, height = CHART_HEIGHT) {
    const left = MARGIN.left + VALUE_AXIS_WIDTH;
    const right = Math.max(left, width - MARGIN.right);
    const top = MARGIN.top;
    const bottom = Math.max(top, height - MARGIN.bottom - CATEGORY_AXIS_HEIGHT);
    return { left, right, top, bottom, width: right - left, height: bottom - top };
}

// One band per category; the bar leaves a tenth of the band free on each side.
export function bands(count, plot) {
    const size = count > 0 ? plot.width / count : 0;
    return Array.from({ length: count }, (_, i) => {
        const start = plot.left + i * size;
        return {
            start,
            size,
            centre: start + size / 2,
            barStart: start + size * BAND_GAP,
            barWidth: size * (1 - 2 * BAND_GAP),
        };
    });
}

function decimalsOf(step) {
    for (let d = 0; d < 12; d++) {
        if (Math.abs(Math.round(step * 10 ** d) - step * 10 ** d) < 1e-9) return d;
    }
    return 12;
}

// About `count` evenly spaced round ticks from 0: steps of 1, 2, 2.5 or 5 times a power of ten.
export function niceTicks(max, count = 5) {
    const top = max > 0 && Number.isFinite(max) ? max : 1;
    const rough = top / (count - 1);
    const power = 10 ** Math.floor(Math.log10(rough));
    const step = [1, 2, 2.5, 5, 10].map((m) => m * power).find((s) => s >= rough * (1 - 1e-12));
    const decimals = decimalsOf(step);
    const ticks = [];
    for (let i = 0; ; i++) {
        const value = Number((i * step).toFixed(decimals));
        ticks.push(value);
        if (value >= top * (1 - 1e-12)) break;
    }
    return ticks;
}

// Labels are thinned so they never overlap: the first and the last always show (moved inward
// when they would overflow the plot), a label in between only when it keeps `gap` pixels from
// the previous shown label and from the last one. Blank labels take no room and never show.
// items: [{ centre, width, text }]; returns [{ index, x }] with x the label's centre.
export function thinLabels(items, plot, gap = LABEL_GAP) {
    const placed = items.map((item) => {
        let x = item.centre;
        x = Math.max(x, plot.left + item.width / 2);
        x = Math.min(x, plot.right - item.width / 2);
        return { x, width: item.width, blank: !item.text };
    });
    const n = placed.length;
    if (n === 0) return [];
    const shown = [];
    const first = 0;
    const last = n - 1;
    if (!placed[first].blank) shown.push({ index: first, x: placed[first].x });
    if (n === 1) return shown;
    const lastStart = placed[last].blank ? Infinity : placed[last].x - placed[last].width / 2;
    let previousEnd = placed[first].blank ? -Infinity : placed[first].x + placed[first].width / 2;
    for (let i = 1; i < last; i++) {
        const label = placed[i];
        if (label.blank) continue;
        const start = label.x - label.width / 2;
        const end = label.x + label.width / 2;
        if (start - previousEnd >= gap && lastStart - end >= gap) {
            shown.push({ index: i, x: label.x });
            previousEnd = end;
        }
    }
    if (!placed[last].blank) shown.push({ index: last, x: placed[last].x });
    return shown;
}

export const ARROW = 6;
const TOOLTIP_CLEARANCE = 2;
const ARROW_INSET = 14;

// Where the tooltip box goes, in the chart's coordinates. `stackTop` is the highest point of
// what the hovered band shows; `bar` its horizontal extent; `bounds` the room the box may use
// (the chart's card). The box takes the top of that room when it clears the stack there, with
// its arrow under it pointing down at the band's centre; otherwise it sits beside the bar, on
// the side with room, its arrow pointing at the bar. The box never covers the stack.
export function tooltipPlacement({ centre, stackTop, bar, box, bounds }) {
    const top = bounds.top;
    if (top + box.height + ARROW + TOOLTIP_CLEARANCE <= stackTop) {
        const left = clamp(centre - box.width / 2, bounds.left, bounds.right - box.width);
        return { side: 'above', left, top, arrow: clamp(centre - left, ARROW_INSET, box.width - ARROW_INSET) };
    }
    const gap = ARROW + TOOLTIP_CLEARANCE;
    const rightLeft = bar.right + gap;
    const leftLeft = bar.left - gap - box.width;
    const fitsRight = rightLeft + box.width <= bounds.right;
    const fitsLeft = leftLeft >= bounds.left;
    const side = fitsRight || !fitsLeft ? 'right' : 'left';
    const left = side === 'right' ? rightLeft : leftLeft;
    const boxTop = clamp(stackTop - ARROW_INSET, top, bounds.bottom - box.height);
    return { side, left, top: boxTop, arrow: clamp(stackTop + ARROW_INSET / 2 - boxTop, ARROW_INSET, box.height - ARROW_INSET) };
}

function clamp(value, low, high) {
    return Math.max(low, Math.min(value, Math.max(low, high)));
}

export const PILL_HEIGHT = 17;
const PILL_PADDING = 8;
const SHORT_PILL_PADDING = 4;
const SLOT_INSET = 1;

// The marker of a quiet-gap slot, kept inside its own slot: the full label when it fits, else
// a short one ("9d"), else no pill; three dots under it, or one upright ellipsis where three do
// not fit. `measure(text, kind)` gives a text's width for kind "label" or "dots".
export function quietMarker(gapCount, slot, baseline, measure) {
    const room = slot.size - 2 * SLOT_INSET;
    const fullText = countText(gapCount, 'quiet day');
    const candidates = [
        [fullText, PILL_PADDING],
        [`${gapCount}d`, SHORT_PILL_PADDING],
    ];
    let pill = null;
    for (const [text, padding] of candidates) {
        const width = measure(text, 'label') + 2 * padding;
        if (width <= room) {
            pill = {
                text,
                rect: { x: slot.centre - width / 2, y: baseline - 36, width, height: PILL_HEIGHT, radius: PILL_HEIGHT / 2 },
                labelY: baseline - 24,
            };
            break;
        }
    }
    const dots = measure('···', 'dots') <= room ? '···' : '⋮';
    return { fullText, pill, dots, dotsY: baseline - 6 };
}

export function valueToY(value, maxTick, plot) {
    if (maxTick <= 0) return plot.bottom;
    return plot.bottom - (value / maxTick) * plot.height;
}

// Value-axis labels closer than this to the budget's label give way to it.
export const BUDGET_LABEL_CLEARANCE = 12;

// The daily budget as a line across the plot: its height, its label on the value axis, and
// which tick labels give way to that label. `ticks` already reach up to the budget.
export function budgetLine(budget, ticks, plot, label) {
    if (!(budget > 0)) return null;
    const maxTick = ticks[ticks.length - 1];
    const y = valueToY(budget, maxTick, plot);
    const hiddenTicks = ticks
        .map((tick, i) => (Math.abs(valueToY(tick, maxTick, plot) - y) < BUDGET_LABEL_CLEARANCE ? i : -1))
        .filter((i) => i >= 0);
    return { y, label, hiddenTicks };
}
