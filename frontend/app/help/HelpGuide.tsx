// The help guide: the workflow, the tools, the keys and the advanced features.
import { useState } from 'react';
import { useStore } from 'zustand';
import { useActionContext } from '../../ui/ActionsProvider';
import { Modal } from '../../ui/Dialog';
import { CORE_WORKFLOW, FORMULA_FUNCTIONS, NAVIGATION_ANIMATION, NAVIGATION_BASICS, SHORTCUT_GROUPS, TEMPLATE_POINTS, TOOL_GROUPS } from './helpContent';
import './help.css';

const TABS = ['Quick Start', 'Tools', 'Shortcuts & Commands', 'Advanced'] as const;
type Tab = (typeof TABS)[number];

/** Key caps, split at single spaces. */
function Keys({ text }: { text: string }) {
  return <span className="help-keys">{text.split(' ').map((part, i) => (part === '/' || part === '+' ? <span key={i}>{part}</span> : <kbd key={i}>{part}</kbd>))}</span>;
}

function QuickStart() {
  return (
    <>
      <h3>Core Workflow</h3>
      <ol className="help-steps">
        {CORE_WORKFLOW.map((step, index) => (
          <li key={step.title}>
            <div>
              <strong>
                <span className="help-step-number">{index + 1}</span> {step.title}
              </strong>
              <p>{step.text}</p>
            </div>
            <img src={step.image} alt={step.alt} />
          </li>
        ))}
      </ol>
      <h3>Navigation Basics</h3>
      <div className="help-navigation">
        <dl>
          {NAVIGATION_BASICS.map(([term, text]) => (
            <div key={term}>
              <dt>{term}</dt>
              <dd>{text}</dd>
            </div>
          ))}
        </dl>
        <img src={NAVIGATION_ANIMATION.image} alt={NAVIGATION_ANIMATION.alt} />
      </div>
      <p className="help-tip">
        <strong>Pro tip:</strong> Press <kbd>V</kbd> at any time to switch back to the Select tool. Press <kbd>Esc</kbd> to cancel the current action.
      </p>
    </>
  );
}

function Tools() {
  return (
    <>
      {TOOL_GROUPS.map((group) => (
        <section key={group.title}>
          <h3>{group.title}</h3>
          <div className="help-cards">
            {group.cards.map((card) => {
              return (
                <div key={card.name} className="help-card">
                  <div className="help-card-title">
                    <strong>{card.name}</strong>
                    {card.keys && <Keys text={card.keys} />}
                  </div>
                  <p>{card.description}</p>
                  {card.extras?.map(([term, text]) => (
                    <p key={term} className="help-extra">
                      <strong>{term}</strong> {text}
                    </p>
                  ))}
                </div>
              );
            })}
          </div>
        </section>
      ))}
      <p className="help-tip">
        <strong>Excluded from estimates:</strong> Legend, Ruler, Note, Draw, and Highlight are visual-only and do not contribute to quantity totals.
      </p>
    </>
  );
}

function Shortcuts() {
  return (
    <div className="help-shortcut-groups">
      {SHORTCUT_GROUPS.map((group) => (
        <section key={group.title}>
          <h3>{group.title}</h3>
          <table className="help-shortcuts">
            <tbody>
              {group.rows.map((row) => (
                <tr key={row.keys + row.description}>
                  <td>
                    <Keys text={row.keys} />
                  </td>
                  <td>{row.description}</td>
                </tr>
              ))}
            </tbody>
          </table>
        </section>
      ))}
    </div>
  );
}

function Advanced() {
  return (
    <>
      <h3>Templates</h3>
      <p>Templates save complex tool configurations—including colors, units, custom variables, and sub-items (BOM)—to reuse across your project.</p>
      <div className="help-cards">
        <div className="help-card">
          <strong>Creating a Template</strong>
          <p>
            Configure any measurement tool in the Properties Panel, then click the Save icon to store it as a template. Include formulas and sub-items to automate your
            entire bill of materials.
          </p>
        </div>
        <div className="help-card">
          <strong>Using a Template</strong>
          <p>
            Open the Templates view in the sidebar or click "Choose Template" in the Properties Panel. Clicking "Use Template" automatically selects the right tool and
            applies all saved properties.
          </p>
        </div>
      </div>
      <ol className="help-points">
        {TEMPLATE_POINTS.map(([title, text]) => (
          <li key={title}>
            <strong>{title}</strong> {text}
          </li>
        ))}
      </ol>
      <h3>Formulas &amp; Sub-Items</h3>
      <p>Every markup can have custom variables and formulas to calculate material quantities automatically.</p>
      <div className="help-cards">
        <div className="help-card">
          <strong>Variables</strong>
          <p>Define custom inputs like Wall Height, Depth, or Waste %.</p>
          <code>[Wall Height] = 8</code>
          <code>[Depth] = 0.5</code>
        </div>
        <div className="help-card">
          <strong>The qty Variable</strong>
          <p>The base measurement is always available as qty.</p>
          <ul>
            <li>Area Tool: qty = Square Feet/Meters</li>
            <li>Linear Tool: qty = Length</li>
            <li>Count Tool: qty = Count</li>
          </ul>
        </div>
      </div>
      <div className="help-example">
        <strong>Example: Drywall Partition</strong> <span className="muted">Linear: 100 ft</span>
        <p>
          1. Studs <code>ceil((qty / 1.33) + 1)</code> Counts studs at 16-inch centres (1.33 ft) plus one starter, rounded up with ceil.
        </p>
        <p>
          2. Board Area <code>qty * [Height] * 2</code> Multiplies length by wall height, times 2 (both sides).
        </p>
      </div>
      <p>Supported Functions</p>
      <div className="help-chips">
        {FORMULA_FUNCTIONS.map((f) => (
          <code key={f}>{f}</code>
        ))}
      </div>
      <h3>Page Management</h3>
      <dl className="help-pages">
        <dt>Renaming</dt>
        <dd>Double-click any page name or file name in the sidebar to rename it inline.</dd>
        <dt className="help-warning">Deleting</dt>
        <dd className="help-warning">Hover over a page or file to reveal the Trash icon. Deleting a PDF removes all its pages and markups.</dd>
        <dt>Open in New Window</dt>
        <dd>Right-click any page and select "Open in New Window" for side-by-side comparisons.</dd>
      </dl>
      <p className="help-tip">
        <strong>Batch Rename:</strong> Hover over a PDF file header and click the Refresh icon to extract text (like title blocks) from every page at once.
      </p>
    </>
  );
}

export function HelpGuide({ onClose }: { onClose(): void }) {
  const { store } = useActionContext();
  const [tab, setTab] = useState<Tab>('Quick Start');
  const showOnStartup = useStore(store, (s) => s.preferences.showHelpGuideOnStartup);
  return (
    <Modal title="Help Guide" onClose={onClose} className="help-guide">
      <button type="button" className="icon-button help-close" title="Close" aria-label="Close" onClick={onClose}>
        ✕
      </button>
      <div className="help-tabs" role="tablist">
        {TABS.map((t) => (
          <button key={t} type="button" role="tab" aria-selected={t === tab} onClick={() => setTab(t)}>
            {t}
          </button>
        ))}
      </div>
      <div className="help-body" role="tabpanel" aria-label={tab}>
        {tab === 'Quick Start' && <QuickStart />}
        {tab === 'Tools' && <Tools />}
        {tab === 'Shortcuts & Commands' && <Shortcuts />}
        {tab === 'Advanced' && <Advanced />}
      </div>
      <footer className="help-footer">
        <label>
          <input type="checkbox" checked={!showOnStartup} onChange={(e) => store.getState().setShowHelpGuideOnStartup(!e.target.checked)} /> Don't show this again
        </label>
        <span className="muted">v2.0</span>
      </footer>
    </Modal>
  );
}
