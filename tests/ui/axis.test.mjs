import { test } from 'node:test';
import assert from 'node:assert/strict';
import { src } from './helpers.mjs';

const { budgetLine, niceTicks, thinLabels, tooltipPlacement, quietMarker, bands, plotArea, valueToY } = await import(src('model/axis.js'));

test('value ticks start at 0, are round and about five', () => {
    const table = [
        [10, [0, 2.5, 5, 7.5, 10]],
        [9.3, [0, 2.5, 5, 7.5, 10]],
        [41.07, [0, 20, 40, 60]],
        [3.2, [0, 1, 2, 3, 4]],
        [0.5, [0, 0.2, 0.4, 0.6]],
        [0.07, [0, 0.02, 0.04, 0.06, 0.08]],
        [120, [0, 50, 100, 150]],
        [0, [0, 0.25, 0.5, 0.75, 1]],
    ];
    for (const [max, ticks] of table) assert.deepEqual(niceTicks(max), ticks, `max ${max}`);
    for (const max of [0.013, 1.7, 23, 777, 12345.6]) {
        const ticks = niceTicks(max);
        assert.ok(ticks.length >= 4 && ticks.length <= 6, `${max}: ${ticks}`);
        assert.ok(ticks[ticks.length - 1] >= max && ticks[ticks.length - 2] < max, `${max}: ${ticks}`);
    }
});

test('bands leave a tenth free on each side', () => {
    const plot = plotArea(448);
    assert.deepEqual([plot.left, plot.right, plot.top, plot.bottom], [48, 440, 8, 230]);
    const [first, second] = bands(4, plot);
    assert.deepEqual(first, { start: 48, size: 98, centre: 97, barStart: 48 + 9.8, barWidth: 98 * 0.8 });
    assert.equal(second.start, 146);
    assert.equal(valueToY(5, 10, plot), 119);
});

test('labels thin out, keeping first and last moved inside', () => {
    const plot = { left: 48, right: 448 };
    const items = (n, width, blank = []) =>
        Array.from({ length: n }, (_, i) => ({ centre: 48 + (400 / n) * (i + 0.5), width, text: blank.includes(i) ? '' : 'x' }));
    // Wide labels: every other one fits; the ends are pulled inside the plot.
    const wide = thinLabels(items(10, 60), plot);
    assert.deepEqual(wide.map((l) => l.index), [0, 2, 4, 6, 9]);
    assert.equal(wide[0].x, 78);
    assert.equal(wide[4].x, 418);
    // Narrow labels all fit.
    assert.deepEqual(thinLabels(items(10, 20), plot).map((l) => l.index), [0, 1, 2, 3, 4, 5, 6, 7, 8, 9]);
    // 30 labels, 33 wide, 13.3 apart: every third keeps the 5-pixel gap.
    const dense = thinLabels(items(30, 33), plot).map((l) => l.index);
    assert.equal(dense[0], 0);
    assert.equal(dense[dense.length - 1], 29);
    for (let i = 1; i < dense.length; i++) assert.ok(dense[i] - dense[i - 1] >= 3);
    // Blank labels (quiet-gap slots) never show, not even at the ends.
    assert.deepEqual(thinLabels(items(3, 20, [0, 2]), plot).map((l) => l.index), [1]);
    assert.deepEqual(thinLabels([], plot), []);
});

test('tooltip: above the plot pointing at the band centre, beside a stack that reaches too high', () => {
    const bounds = { left: -10, right: 890, top: -14, bottom: 264 };
    const box = { width: 120, height: 60 };
    // [centre, stackTop, bar] → [side, left, top, arrow]
    const table = [
        // Room above a short stack: centred on the band.
        [300, 200, { left: 290, right: 310 }, ['above', 240, -14, 60]],
        // At the left edge the box stops at the card; the arrow still points at the centre.
        [20, 200, { left: 10, right: 30 }, ['above', -10, -14, 30]],
        // At the right edge likewise.
        [870, 200, { left: 860, right: 880 }, ['above', 770, -14, 100]],
        // The stack top leaves exactly the box, the arrow and 2 pixels.
        [300, 54, { left: 290, right: 310 }, ['above', 240, -14, 60]],
        // One pixel higher: beside the bar, on its right, arrow pointing at it.
        [300, 53, { left: 290, right: 310 }, ['right', 318, 39, 21]],
        // No room on the right: on the left.
        [850, 20, { left: 840, right: 860 }, ['left', 712, 6, 21]],
    ];
    for (const [centre, stackTop, bar, [side, left, top, arrow]] of table) {
        assert.deepEqual(tooltipPlacement({ centre, stackTop, bar, box, bounds }), { side, left, top, arrow }, `centre ${centre}, top ${stackTop}`);
    }
});

test('tooltip boxes never cover the stack they describe', () => {
    const bounds = { left: -10, right: 890, top: -14, bottom: 264 };
    for (const height of [40, 70, 110]) {
        for (let centre = 60; centre < 880; centre += 37) {
            for (const stackTop of [8, 30, 90, 160, 230]) {
                const bar = { left: centre - 12, right: centre + 12 };
                const p = tooltipPlacement({ centre, stackTop, bar, box: { width: 150, height }, bounds });
                const overlapsX = p.left < bar.right && p.left + 150 > bar.left;
                const overlapsY = p.top + height > stackTop;
                assert.ok(!(overlapsX && overlapsY), `${centre}/${stackTop}/${height}: ${JSON.stringify(p)}`);
                if (p.side === 'above') assert.equal(p.left + p.arrow, centre);
            }
        }
    }
});

test('quiet marker: the full label, a short one, or none, always inside its slot', () => {
    // Widths as if every character were 6 pixels and the dots 18.
    const measure = (text, kind) => (kind === 'dots' ? 18 : [...text].length * 6);
    const slot = (size) => ({ start: 100, size, centre: 100 + size / 2 });
    const table = [
        // size → [pill text, pill width, dots]
        [100, ['12 quiet days', 94, '···']],
        [95, ['12d', 26, '···']],
        [28, ['12d', 26, '···']],
        [27, [null, null, '···']],
        [20, [null, null, '···']],
        [19, [null, null, '⋮']],
    ];
    for (const [size, [text, width, dots]] of table) {
        const marker = quietMarker(12, slot(size), 230, measure);
        assert.equal(marker.fullText, '12 quiet days');
        assert.equal(marker.pill?.text ?? null, text, `size ${size}`);
        assert.equal(marker.dots, dots, `size ${size}`);
        assert.equal(marker.dotsY, 224);
        if (marker.pill) {
            assert.deepEqual(marker.pill.rect, { x: 100 + size / 2 - width / 2, y: 194, width, height: 17, radius: 8.5 });
            assert.equal(marker.pill.labelY, 206);
            assert.ok(marker.pill.rect.x >= 101 && marker.pill.rect.x + width <= 100 + size - 1);
        }
    }
});

test('the daily budget line: its height, and the tick labels that give way to its label', () => {
    const plot = plotArea(600); // 222 pixels tall, from 8 to 230
    const cases = [
        // budget, ticks, y, hidden tick indexes
        [40, [0, 10, 20, 30, 40], 8, [4]],
        [25, [0, 10, 20, 30, 40], 91.25, []],
        [21, [0, 10, 20, 30, 40], 113.45, [2]],
        [1, [0, 0.5, 1], 8, [2]],
    ];
    for (const [budget, ticks, y, hidden] of cases) {
        const line = budgetLine(budget, ticks, plot, 'label');
        assert.ok(Math.abs(line.y - y) < 1e-9, `${budget}: ${line.y}`);
        assert.deepEqual(line.hiddenTicks, hidden, String(budget));
        assert.equal(line.label, 'label');
    }
    assert.equal(budgetLine(null, [0, 1], plot, ''), null);
});
