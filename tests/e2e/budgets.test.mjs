// Budgets against the real zelk and the fixture home: set in the dashboard's settings (a wrong
// amount named and not saved), followed by the popover at once, the title's mark, one alert per
// line on the printed notify lines, the pace, the bars, the chart's budget line and the header.
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { DAY_COST, expectations } from './fixture.mjs';
import { axeViolations, eventually, missingPrerequisite, saveScreenshot, setUpWorld } from './harness.mjs';

const skip = missingPrerequisite();

describe('budgets', { skip: skip ?? false }, () => {
    let world;
    let dash;
    let pop;
    let want;
    // This month's cost from the fixture's hand-worked day costs, in thousandths of a dollar
    // (a $0.004 day counts), and as shown; it holds today's $11.20 at least, so a $10 monthly
    // budget is always over.
    let monthMils;
    let monthText;
    let monthPercent;
    let paceText;

    before(async () => {
        world = await setUpWorld();
        want = expectations(world.cal);
        const k = world.cal.dayKey;
        monthMils = Object.entries(DAY_COST)
            .filter(([daysAgo]) => k(Number(daysAgo)).slice(0, 7) === k(0).slice(0, 7))
            .reduce((sum, [, cost]) => sum + Math.round(cost * 1000), 0);
        monthText = `$${(Math.round(monthMils / 10) / 100).toFixed(2)}`;
        assert.equal(monthText, want.month);
        // Of $10, on the amount as shown.
        monthPercent = Math.floor(Math.round(monthMils / 10) / 10);
        const [year, month, day] = k(0).split('-').map(Number);
        const daysInMonth = new Date(Date.UTC(year, month, 0)).getUTCDate();
        paceText = `on pace for $${((monthMils / 1000 / day) * daysInMonth).toFixed(2)}`;
        dash = await world.open('dashboard');
        pop = await world.open('popover');
        await pop.locator('.status-text', { hasText: 'Updated just now' }).waitFor();
    });

    after(async () => {
        await world?.tearDown();
    });

    test('no budget: the pace alone, no bars, no mark, no line', async () => {
        assert.equal(await pop.locator('[data-figure="pace"]').textContent(), paceText);
        assert.equal(await pop.locator('.budget-bar').count(), 0);
        assert.equal(await dash.locator('.chart-budget').count(), 0);
        assert.equal(await dash.locator('.dash-budget').count(), 0);
        assert.deepEqual(world.zelk.titles(), [want.today]);
    });

    test('a wrong amount is named under its field and not saved', async () => {
        const field = dash.locator('#daily-budget');
        await field.fill('12.345');
        await field.press('Enter');
        const error = dash.locator('#daily-budget-error');
        await error.waitFor();
        assert.equal(await error.textContent(), 'Use at most two decimals (whole cents).');
        assert.equal(await field.getAttribute('aria-invalid'), 'true');
        await field.fill('-3');
        await field.blur();
        await eventually(async () => (await error.textContent()) === 'A budget must be more than $0.', 'the second message');
        const settings = await readFile(join(world.dataDir, 'dev.vantor.zelk', 'settings.json'), 'utf8').catch(() => '');
        assert.equal(settings.includes('BudgetUSD'), false, settings);
    });

    test('set in the dashboard: the popover, the title and the alerts follow at once', async () => {
        // $11.20 today against $12: 93 %, past the warning line. The month against $10: over.
        await dash.locator('#daily-budget').fill('$12');
        await dash.locator('#daily-budget').press('Enter');
        await dash.locator('#monthly-budget').fill('10');
        await dash.locator('#monthly-budget').blur();
        await eventually(async () => (await dash.locator('#daily-budget').inputValue()) === '12', 'the field shows the stored amount');
        assert.equal(await dash.locator('#daily-budget-error').count(), 0);

        const month = monthText;
        await world.zelk.waitForLine((l) => l === `title ${want.today} !`, 'the title with its mark');
        const pace = paceText.replace('on pace for', 'On pace for');
        await world.zelk.waitForLine(
            (l) => l === `notify Zelk: ${want.today} today — 93% of your $12 daily budget. ${pace} this month.`,
            'the daily alert',
        );
        await world.zelk.waitForLine(
            (l) => l === `notify Zelk: ${month} this month — over your $10 monthly budget. ${pace} this month.`,
            'the monthly alert',
        );

        const today = pop.locator('[data-budget-bar="today"]');
        const monthBar = pop.locator('[data-budget-bar="month"]');
        await today.waitFor();
        assert.equal(await today.getAttribute('data-level'), 'warning');
        assert.equal(await today.getAttribute('aria-label'), `${want.today} of $12 daily budget (93%)`);
        assert.equal(await monthBar.getAttribute('data-level'), 'reached');
        assert.equal(await monthBar.getAttribute('aria-label'), `${month} of $10 monthly budget (${monthPercent}%)`);
        // The warning and danger colours of the palette, and a fill that stops at the tick.
        const colours = await pop.evaluate(() =>
            [...document.querySelectorAll('.budget-fill')].map((e) => getComputedStyle(e).backgroundColor),
        );
        assert.deepEqual(colours, ['rgb(180, 83, 9)', 'rgb(185, 28, 28)']);
        const widths = await today.evaluate((bar) => {
            const b = bar.getBoundingClientRect();
            const fill = bar.querySelector('.budget-fill').getBoundingClientRect();
            return { fill: fill.width / b.width };
        });
        assert.ok(Math.abs(widths.fill - 11.2 / 12) < 0.01, String(widths.fill));
        // Fourteen columns still, and nothing pushed out of the popover.
        assert.equal(await pop.locator('.bar-col').count(), 14);
        const overflow = await pop.evaluate(() => document.scrollingElement.scrollHeight - window.innerHeight);
        assert.ok(overflow <= 0, `the popover overflows by ${overflow}px`);
    });

    test('the dashboard: the daily budget as a dashed line at $12, the month against its budget', async () => {
        const line = dash.locator('.chart-budget line');
        await line.waitFor({ state: 'attached' }); // a flat line has no height to be "visible"
        assert.equal(await dash.locator('.chart-budget-label').textContent(), '$12');
        // Ticks $0 to $15 in fives: $12 lies two fifths of the way from $10 to $15.
        const ys = await dash.evaluate(() => ({
            grid: [...document.querySelectorAll('.chart-grid line')].map((l) => Number(l.getAttribute('y1'))),
            budget: Number(document.querySelector('.chart-budget line').getAttribute('y1')),
            dash: getComputedStyle(document.querySelector('.chart-budget line')).strokeDasharray,
            labels: [...document.querySelectorAll('.chart-values text')].map((t) => t.textContent.trim()),
        }));
        assert.equal(ys.grid.length, 4);
        assert.ok(Math.abs(ys.budget - (ys.grid[2] + (ys.grid[3] - ys.grid[2]) * 0.4)) < 0.01, JSON.stringify(ys));
        assert.notEqual(ys.dash, 'none');
        assert.deepEqual(ys.labels, ['$0', '$5', '$10', '$15']);
        const header = dash.locator('.dash-budget');
        assert.equal(
            await header.textContent(),
            `This month ${monthText} of $10 monthly budget (${monthPercent}%)`,
        );
        assert.equal(await header.getAttribute('data-level'), 'reached');
    });

    test('both views with budgets meet the contrast and accessibility rules in both palettes', async () => {
        for (const scheme of ['light', 'dark']) {
            await Promise.all([pop, dash].map((p) => p.emulateMedia({ colorScheme: scheme })));
            // Colours ease over 0.12 s: judge them once they have settled.
            await new Promise((resolve) => setTimeout(resolve, 400));
            assert.deepEqual(await axeViolations(pop), [], `popover, ${scheme}`);
            assert.deepEqual(await axeViolations(dash), [], `dashboard, ${scheme}`);
            await saveScreenshot(pop, `popover-budgets-${scheme}`);
            await dash.evaluate(() => window.scrollTo(0, 0));
            await saveScreenshot(dash, `dashboard-budgets-${scheme}`);
        }
    });

    test('removing a budget takes the bar, the line and the mark away; no alert comes again', async () => {
        await dash.locator('#daily-budget').fill('');
        await dash.locator('#daily-budget').press('Enter');
        await dash.locator('#monthly-budget').fill('');
        await dash.locator('#monthly-budget').press('Enter');
        await world.zelk.waitForLine((l) => l === `title ${want.today}`, 'the title without its mark');
        await eventually(async () => (await pop.locator('.budget-bar').count()) === 0, 'the bars go');
        await eventually(async () => (await dash.locator('.chart-budget').count()) === 0, 'the line goes');
        assert.equal(world.zelk.lines.filter((l) => l.startsWith('notify ')).length, 2);
        assert.deepEqual(world.pageErrors, []);
    });
});
