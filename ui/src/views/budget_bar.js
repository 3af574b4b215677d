import { html } from './html.js';

// A figure against its budget: the fill, the budget as a tick, the level as its colour and in
// words for those who do not see the colour.
export function BudgetBar({ bar, name }) {
    return html`<div
        class=${`budget-bar ${bar.level}`}
        data-budget-bar=${name}
        data-level=${bar.level}
        role="meter"
        aria-valuemin="0"
        aria-valuemax=${Math.max(100, bar.percent)}
        aria-valuenow=${bar.percent}
        aria-label=${bar.text}
        title=${bar.text}
    >
        <span class="budget-fill" style=${`width:${(bar.fill * 100).toFixed(2)}%`}></span>
        <span class="budget-tick" style=${`left:${(bar.tick * 100).toFixed(2)}%`}></span>
    </div>`;
}
