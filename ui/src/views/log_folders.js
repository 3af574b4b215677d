import { useEffect, useState } from 'preact/hooks';
import { addsByChooser, folderProblemText, leftOutAfter, logFolderSections, typedFolder } from '../model/log_folders.js';
import { page } from '../page.js';
import { html } from './html.js';

// Per tool, the folders Zelk reads and what the latest pass found there; "Add folder…" (the
// desktop's chooser, or a typed path in a browser) and "Remove" for the folders added here.
export function LogFolders({ platform, lastRefresh }) {
    const [folders, setFolders] = useState({});
    const [typed, setTyped] = useState({});
    const [problem, setProblem] = useState('');
    const chooser = addsByChooser(platform);

    const load = () => page().logFolders().then(setFolders, () => {});
    useEffect(() => {
        load();
    }, [lastRefresh]);

    // The next pass reads the change; the list follows its snapshot.
    const changed = async () => {
        await load();
        page().requestRefresh().catch(() => {});
    };

    async function add(tool) {
        setProblem('');
        try {
            let path;
            if (chooser) {
                path = await page().chooseFolder();
                if (path === null) return;
            } else {
                const checked = typedFolder(typed[tool]);
                if (checked.problem) return setProblem(checked.problem);
                path = checked.path;
            }
            await page().addLogFolder(tool, path);
            setTyped({ ...typed, [tool]: '' });
            await changed();
        } catch (error) {
            setProblem(folderProblemText(error));
        }
    }

    // Leaving a tool out stops reading its logs: the next pass drops its usage from every figure.
    async function count(tool, counted) {
        setProblem('');
        try {
            await page().writeSetting('leftOutTools', leftOutAfter(folders, tool, counted));
            await changed();
        } catch (error) {
            setProblem(folderProblemText(error));
        }
    }

    async function remove(tool, path) {
        setProblem('');
        try {
            await page().removeLogFolder(tool, path);
            await changed();
        } catch (error) {
            setProblem(folderProblemText(error));
        }
    }

    return html`<div class="setting-row folders-row">
        <div class="setting-name" id="folders-name">Log folders</div>
        <div class="muted small">Where Zelk reads each tool's logs. Add a folder that holds logs from elsewhere, such as another account or an old machine.</div>
        ${logFolderSections(folders).map(
            (section) => html`<div key=${section.tool} class="folder-tool">
                <div class="folder-tool-head">
                    <div class="folder-tool-name">${section.label}</div>
                    <label class="folder-count small">
                        <input
                            type="checkbox"
                            name=${`count-${section.tool}`}
                            checked=${!section.leftOut}
                            onChange=${(e) => count(section.tool, e.currentTarget.checked)}
                        />
                        Count ${section.label}
                    </label>
                </div>
                <ul class="folder-list" aria-label=${`${section.label} log folders`}>
                    ${section.rows.map(
                        (row) => html`<li key=${row.key} class=${row.absent ? 'folder absent' : 'folder'}>
                            <span class="folder-path" title=${row.path}>${row.label}</span>
                            <span class="muted small folder-status">${row.status}</span>
                            ${row.removable &&
                            html`<button type="button" class="folder-remove" aria-label=${`Remove ${row.label}`} onClick=${() => remove(section.tool, row.path)}>Remove</button>`}
                        </li>`,
                    )}
                </ul>
                <form
                    class="folder-add"
                    onSubmit=${(event) => {
                        event.preventDefault();
                        add(section.tool);
                    }}
                >
                    ${!chooser &&
                    html`<input
                        type="text"
                        name=${`folder-${section.tool}`}
                        aria-label=${`${section.label} log folder to add`}
                        placeholder="/path/to/logs"
                        autocomplete="off"
                        spellcheck="false"
                        value=${typed[section.tool] ?? ''}
                        onInput=${(e) => setTyped({ ...typed, [section.tool]: e.currentTarget.value })}
                    />`}
                    <button type="submit" class="folder-add-btn">Add folder…</button>
                </form>
            </div>`,
        )}
        ${problem && html`<div class="small warn folder-problem" role="status">${problem}</div>`}
    </div>`;
}
