// The three steps from the estimate rows to a finished estimate: the company
// header (kept as defaults), the job details, and the export.
import { useEffect, useRef, useState, type ReactNode } from 'react';
import { debugWarn } from '../platform/debug';
import { fs } from '../platform/fs';
import type { CoreChannel } from '../platform/coreCommands';
import { useCore } from '../ui/CoreProvider';
import { Modal } from '../ui/Dialog';
import { toast } from '../platform/notices';
import { openDialog, saveDialog } from '../platform/platform';
import { useAppStore } from '../store/appStore';
import { EMPTY_COMPANY, leadingDecimal, loadCompanyDefaults, openingCompany, saveCompanyDefaults, type CompanyState } from './companyDefaults';
import { assembleEstimate, exportErrorText, newJobState, openingJob, type JobState } from './estimateData';
import type { EstimateRow } from './estimateRows';
import { buildEstimateWorkbook, loadWorkbookLibrary } from './estimateWorkbook';

type Step = 1 | 2 | 3;
type Format = 'pdf' | 'xlsx';

const STEPS: Record<Step, { title: string; subtitle: string }> = {
  1: { title: 'Business Info', subtitle: 'Setup your company header for all documents.' },
  2: { title: 'Job Details', subtitle: 'Specify pricing and client information.' },
  3: { title: 'Export Estimate', subtitle: 'Choose your preferred output format.' },
};

const LOGO_EXTENSIONS = ['png', 'jpg', 'jpeg', 'webp', 'bmp', 'gif'];

const EXPORTS: Record<Format, { title: string; filter: string; progress: string; done: string }> = {
  pdf: { title: 'Save Professional Estimate', filter: 'PDF Document', progress: 'Generating professional PDF...', done: 'Estimate PDF generated successfully!' },
  xlsx: { title: 'Save Excel Template', filter: 'Excel Workbook', progress: 'Generating Excel template...', done: 'Excel estimate exported successfully!' },
};

const NO_LOGO = { logoPath: undefined, logoFileName: undefined, logoMimeType: undefined, logoWidth: undefined, logoHeight: undefined };

function Field({ label, children }: { label: string; children: ReactNode }) {
  return (
    <label className="estimate-field">
      <span>{label}</span>
      {children}
    </label>
  );
}

function TextInput({ label, value, placeholder, onChange }: { label: string; value: string; placeholder?: string; onChange: (v: string) => void }) {
  return (
    <Field label={label}>
      <input type="text" value={value} placeholder={placeholder} onChange={(e) => onChange(e.target.value)} />
    </Field>
  );
}

function Switch({ label, checked, note, onChange }: { label: string; checked: boolean; note?: string; onChange: (on: boolean) => void }) {
  return (
    <label className="estimate-switch">
      <input type="checkbox" role="switch" checked={checked} onChange={(e) => onChange(e.target.checked)} />
      <span>{label}</span>
      {note && <small>{note}</small>}
    </label>
  );
}

/** The typed text stays as typed; the company gets its leading number. */
function TaxField({ value, onChange }: { value: number; onChange: (n: number) => void }) {
  const [text, setText] = useState(value === 0 ? '' : String(value));
  return (
    <Field label="Standard Tax Rate (%)">
      <input
        type="number"
        min={0}
        step={0.01}
        value={text}
        placeholder="e.g. 5.5"
        onChange={(e) => {
          setText(e.target.value);
          onChange(leadingDecimal(e.target.value));
        }}
      />
    </Field>
  );
}

function useLogoPreview(path: string | undefined, mimeType: string | undefined): string | null {
  const [url, setUrl] = useState<string | null>(null);
  useEffect(() => {
    if (!path) {
      setUrl(null);
      return;
    }
    let current: string | null = null;
    let live = true;
    fs.readFile(path)
      .then((bytes) => {
        if (!live) return;
        current = URL.createObjectURL(new Blob([bytes as BlobPart], { type: mimeType || 'image/png' }));
        setUrl(current);
      })
      .catch((error) => {
        debugWarn('Logo preview failed:', error);
        if (live) setUrl(null);
      });
    return () => {
      live = false;
      if (current) URL.revokeObjectURL(current);
    };
  }, [path, mimeType]);
  return url;
}

function BusinessStep({
  company,
  onChange,
  saveAsDefault,
  onSaveAsDefault,
}: {
  company: CompanyState;
  onChange: (c: Partial<CompanyState>) => void;
  saveAsDefault: boolean;
  onSaveAsDefault: (on: boolean) => void;
}) {
  const preview = useLogoPreview(company.logoPath, company.logoMimeType);
  const core = useCore();
  async function chooseLogo() {
    const sourcePath = await openDialog({ title: 'Choose Company Logo', multiple: false, filters: [{ name: 'Image', extensions: LOGO_EXTENSIONS }] });
    if (!sourcePath) return;
    try {
      const logo = await core.importCompanyLogo({ sourcePath });
      onChange({ logoPath: logo.path, logoFileName: logo.fileName, logoMimeType: logo.mimeType, logoWidth: logo.width, logoHeight: logo.height });
      toast.success('Company logo added.');
    } catch (error) {
      console.error('Failed to import company logo:', error);
      toast.error(String(error));
    }
  }
  return (
    <div className="estimate-step-fields">
      <TextInput label="Company Name" value={company.name} placeholder="Acme Construction LLC" onChange={(name) => onChange({ name })} />
      <Field label="Company Logo">
        <div className="estimate-logo">
          {preview && <img src={preview} alt="Company logo" />}
          <span>{company.logoPath ? company.logoFileName : 'No logo selected'}</span>
          <small>Copied into app storage for estimates.</small>
          <button type="button" onClick={() => void chooseLogo()}>
            {company.logoPath ? 'Replace' : 'Add'}
          </button>
          {company.logoPath && (
            <button type="button" onClick={() => onChange(NO_LOGO)}>
              Remove company logo
            </button>
          )}
        </div>
      </Field>
      <TextInput label="Address" value={company.address} placeholder="123 Main St" onChange={(address) => onChange({ address })} />
      <div className="estimate-row3">
        <TextInput label="City" value={company.city} placeholder="City" onChange={(city) => onChange({ city })} />
        <TextInput label="State" value={company.state} placeholder="NY" onChange={(state) => onChange({ state })} />
        <TextInput label="Zip" value={company.zip} placeholder="10001" onChange={(zip) => onChange({ zip })} />
      </div>
      <TextInput label="Phone" value={company.phone} placeholder="555-0123" onChange={(phone) => onChange({ phone })} />
      <TaxField value={company.taxPercent} onChange={(taxPercent) => onChange({ taxPercent })} />
      <Switch label="Save as Default" checked={saveAsDefault} note="Keep this info for future estimates on this machine." onChange={onSaveAsDefault} />
    </div>
  );
}

function JobStep({ job, onChange }: { job: JobState; onChange: (j: Partial<JobState>) => void }) {
  return (
    <div className="estimate-step-fields">
      <div className="estimate-row2">
        <TextInput label="Estimate #" value={job.estimateNumber} onChange={(estimateNumber) => onChange({ estimateNumber })} />
        <Field label="Date">
          <input type="date" value={job.date} onChange={(e) => onChange({ date: e.target.value })} />
        </Field>
      </div>
      <TextInput label="Client Name" value={job.clientName} placeholder="John Doe" onChange={(clientName) => onChange({ clientName })} />
      <fieldset className="estimate-location">
        <legend>Location Details</legend>
        <TextInput label="Street Address" value={job.clientAddress} placeholder="Street Address" onChange={(clientAddress) => onChange({ clientAddress })} />
        <div className="estimate-row3">
          <TextInput label="City" value={job.clientCity} placeholder="City" onChange={(clientCity) => onChange({ clientCity })} />
          <TextInput label="State" value={job.clientState} placeholder="State" onChange={(clientState) => onChange({ clientState })} />
          <TextInput label="Zip" value={job.clientZip} placeholder="Zip" onChange={(clientZip) => onChange({ clientZip })} />
        </div>
      </fieldset>
      <TextInput
        label="Project Description"
        value={job.description}
        placeholder="e.g., Interior Painting & Refinishing"
        onChange={(description) => onChange({ description })}
      />
      <TextInput label="Valid For" value={job.validFor} placeholder="Valid for 30 days" onChange={(validFor) => onChange({ validFor })} />
      <Field label="Notes">
        <textarea value={job.notes} placeholder="Thank you for the opportunity..." onChange={(e) => onChange({ notes: e.target.value })} />
      </Field>
      <Switch label="Include Tax" checked={job.includeTax} onChange={(includeTax) => onChange({ includeTax })} />
      <Switch label="Include Sub-items" checked={job.includeSubItems} onChange={(includeSubItems) => onChange({ includeSubItems })} />
    </div>
  );
}

function ExportStep({ busy, onExport }: { busy: boolean; onExport: (format: Format) => void }) {
  return (
    <div className="estimate-exports">
      <button type="button" disabled={busy} onClick={() => onExport('pdf')}>
        <strong>Export Professional PDF</strong>
        <span className="estimate-tag">Best Quality</span>
      </button>
      <button type="button" disabled={busy} onClick={() => onExport('xlsx')}>
        <strong>Export Excel Template</strong>
        <span className="estimate-tag">For Manual Edits</span>
      </button>
    </div>
  );
}

/** Opening state: the company and step from the defaults and the preference copy, the job from the project. */
function useOpening(core: CoreChannel, setCompany: (c: CompanyState) => void, setStep: (s: Step) => void): boolean {
  const [loading, setLoading] = useState(true);
  useEffect(() => {
    let live = true;
    loadCompanyDefaults(core)
      .then((defaults) => {
        if (!live) return;
        const company = openingCompany(defaults, useAppStore.getState().preferences.companyInfo);
        setCompany(company ?? EMPTY_COMPANY);
        setStep(company ? 2 : 1);
      })
      .catch((error) => console.error('Failed to load settings:', error))
      .finally(() => live && setLoading(false));
    return () => {
      live = false;
    };
  }, [core, setCompany, setStep]);
  return loading;
}

export function EstimateDialog({ rows, onClose }: { rows: readonly EstimateRow[]; onClose: () => void }) {
  const [step, setStep] = useState<Step>(1);
  const [company, setCompany] = useState<CompanyState>(EMPTY_COMPANY);
  const [job, setJob] = useState<JobState>(() => openingJob(newJobState(new Date()), useAppStore.getState().currentProject?.jobInfo));
  const [saveAsDefault, setSaveAsDefault] = useState(true);
  const [busy, setBusy] = useState(false);
  const exporting = useRef(false);
  const core = useCore();
  const loading = useOpening(core, setCompany, setStep);
  // Loaded while the user fills the dialog in, not after the path is picked.
  useEffect(() => {
    loadWorkbookLibrary().catch((error) => console.error('Failed to load the workbook library:', error));
  }, []);

  function confirmCompany() {
    useAppStore.getState().setCompanyInfo(company);
    if (saveAsDefault) {
      saveCompanyDefaults(company, core)
        .then(() => toast.success('Business information saved as default.'))
        .catch((error) => console.error('Failed to save defaults:', error));
    }
    setStep(2);
  }

  function confirmJob() {
    useAppStore.getState().setJobInfo(job);
    setStep(3);
  }

  async function runExport(format: Format) {
    if (exporting.current) return;
    exporting.current = true;
    setBusy(true);
    const output = EXPORTS[format];
    let noticeId: string | undefined;
    try {
      const estimate = assembleEstimate(rows, company, job);
      const path = await saveDialog({
        title: output.title,
        defaultPath: `Estimate-${job.estimateNumber}.${format}`,
        filters: [{ name: output.filter, extensions: [format] }],
      });
      if (!path) return;
      noticeId = toast.loading(output.progress);
      if (format === 'pdf') await core.generateTypstEstimate({ data: estimate, savePath: path });
      else await buildEstimateWorkbook(estimate, path);
      toast.success(output.done, { id: noticeId });
      onClose();
    } catch (error) {
      console.error('Export failed:', error);
      toast.error(exportErrorText(error, format), { id: noticeId });
    } finally {
      exporting.current = false;
      setBusy(false);
    }
  }

  const { title, subtitle } = STEPS[step];
  return (
    <Modal title={loading ? 'Loading Settings' : title} onClose={onClose} className="estimate-dialog">
      {loading ? (
        <div className="estimate-loading">
          <p>Please wait while we prepare the estimate tools...</p>
          <p className="estimate-muted">Loading preferences...</p>
        </div>
      ) : (
        <>
          <p className="estimate-muted">{subtitle}</p>
          <ol className="estimate-steps" aria-label="Steps">
            {([1, 2, 3] as Step[]).map((s) => (
              <li key={s} aria-current={s === step ? 'step' : undefined}>
                {STEPS[s].title}
              </li>
            ))}
          </ol>
          {step === 1 && (
            <BusinessStep company={company} onChange={(c) => setCompany((old) => ({ ...old, ...c }))} saveAsDefault={saveAsDefault} onSaveAsDefault={setSaveAsDefault} />
          )}
          {step === 2 && <JobStep job={job} onChange={(j) => setJob((old) => ({ ...old, ...j }))} />}
          {step === 3 && <ExportStep busy={busy} onExport={(format) => void runExport(format)} />}
          <div className="modal-buttons">
            {step === 1 ? (
              <button type="button" onClick={onClose}>
                Cancel
              </button>
            ) : (
              <button type="button" onClick={() => setStep((s) => (s - 1) as Step)}>
                Back
              </button>
            )}
            {step === 1 && (
              <button type="button" className="primary" disabled={company.name === ''} onClick={confirmCompany}>
                Continue
              </button>
            )}
            {step === 2 && (
              <button type="button" className="primary" onClick={confirmJob}>
                Continue
              </button>
            )}
          </div>
        </>
      )}
    </Modal>
  );
}
