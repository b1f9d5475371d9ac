// The company header of every estimate, kept as per-user defaults in the
// core's settings store under the "est.co." keys.
import type { CoreChannel } from '../platform/coreCommands';

export interface CompanyState {
  name: string;
  address: string;
  city: string;
  state: string;
  zip: string;
  phone: string;
  taxPercent: number;
  logoPath?: string;
  logoFileName?: string;
  logoMimeType?: string;
  logoWidth?: number;
  logoHeight?: number;
}

export const EMPTY_COMPANY: CompanyState = { name: '', address: '', city: '', state: '', zip: '', phone: '', taxPercent: 0 };

const TEXT_KEYS = [
  ['name', 'est.co.name'],
  ['address', 'est.co.address'],
  ['city', 'est.co.city'],
  ['state', 'est.co.state'],
  ['zip', 'est.co.zip'],
  ['phone', 'est.co.phone'],
] as const;
const TAX_KEY = 'est.co.tax';
const LOGO_KEYS = {
  path: 'est.co.logo.path',
  name: 'est.co.logo.name',
  mime: 'est.co.logo.mime',
  width: 'est.co.logo.width',
  height: 'est.co.logo.height',
} as const;

const LEADING_DECIMAL = /^\s*[-+]?(\d+\.?\d*|\.\d+)([eE][-+]?\d+)?/;

/** The typed or stored text's leading decimal number; 0 when there is none. */
export function leadingDecimal(text: string): number {
  const match = LEADING_DECIMAL.exec(text);
  const value = match ? Number(match[0]) : 0;
  return Number.isFinite(value) ? value : 0;
}

function optionalText(value: string | undefined): string | undefined {
  return value ? value : undefined;
}

function optionalNumber(value: string | undefined): number | undefined {
  if (value === undefined || value.trim() === '') return undefined;
  const n = Number(value);
  return Number.isFinite(n) ? n : undefined;
}

export function readCompanyDefaults(settings: Record<string, string>): CompanyState {
  const company: CompanyState = { ...EMPTY_COMPANY, taxPercent: leadingDecimal(settings[TAX_KEY] ?? '') };
  for (const [field, key] of TEXT_KEYS) company[field] = settings[key] ?? '';
  const logo = {
    logoPath: optionalText(settings[LOGO_KEYS.path]),
    logoFileName: optionalText(settings[LOGO_KEYS.name]),
    logoMimeType: optionalText(settings[LOGO_KEYS.mime]),
    logoWidth: optionalNumber(settings[LOGO_KEYS.width]),
    logoHeight: optionalNumber(settings[LOGO_KEYS.height]),
  };
  for (const [field, value] of Object.entries(logo)) if (value !== undefined) Object.assign(company, { [field]: value });
  return company;
}

export async function loadCompanyDefaults(core: CoreChannel): Promise<CompanyState> {
  return readCompanyDefaults(await core.getAllSettings());
}

function nameOf(company: unknown): string {
  const name = (company as { name?: unknown } | null | undefined)?.name;
  return typeof name === 'string' ? name : '';
}

/**
 * The company the dialog opens with: the preference copy over the defaults
 * when the copy has a name, else the defaults when they have one, else none.
 */
export function openingCompany(defaults: CompanyState, preferenceCopy: unknown): CompanyState | null {
  let company: Partial<CompanyState> | null = null;
  if (nameOf(preferenceCopy) !== '') company = { ...defaults, ...(preferenceCopy as Partial<CompanyState>) };
  else if (defaults.name !== '') company = defaults;
  if (!company) return null;
  return { ...EMPTY_COMPANY, ...company, taxPercent: company.taxPercent ?? 0 };
}

type SettingsCommand = 'set_setting' | 'delete_setting' | 'delete_company_logo';
type SettingsWrite = [SettingsCommand, Record<string, string>];

const SEND: Record<SettingsCommand, (core: CoreChannel, args: Record<string, string>) => Promise<unknown>> = {
  set_setting: (core, { key, value }) => core.setSetting({ key, value }),
  delete_setting: (core, { key }) => core.deleteSetting({ key }),
  delete_company_logo: (core) => core.deleteCompanyLogo(),
};

/** The settings writes that keep `company` as the defaults, in the order they are sent. */
export function defaultsWrites(company: CompanyState): SettingsWrite[] {
  const writes: SettingsWrite[] = TEXT_KEYS.map(([field, key]) => ['set_setting', { key, value: company[field] }]);
  writes.push(['set_setting', { key: TAX_KEY, value: String(company.taxPercent ?? 0) }]);
  if (company.logoPath) {
    const logo: Record<string, string> = {
      [LOGO_KEYS.path]: company.logoPath,
      [LOGO_KEYS.name]: company.logoFileName || 'company-logo.png',
      [LOGO_KEYS.mime]: company.logoMimeType || 'image/png',
      [LOGO_KEYS.width]: String(company.logoWidth ?? 0),
      [LOGO_KEYS.height]: String(company.logoHeight ?? 0),
    };
    for (const [key, value] of Object.entries(logo)) writes.push(['set_setting', { key, value }]);
  } else {
    for (const key of Object.values(LOGO_KEYS)) writes.push(['delete_setting', { key }]);
    writes.push(['delete_company_logo', {}]);
  }
  return writes;
}

/** Each write waits for the one before: the core rewrites the whole settings file on every change. */
export async function saveCompanyDefaults(company: CompanyState, core: CoreChannel): Promise<void> {
  for (const [command, args] of defaultsWrites(company)) {
    try {
      await SEND[command](core, args);
    } catch (error) {
      throw new Error(`${command} ${args.key ?? ''}`.trim() + `: ${String(error)}`);
    }
  }
}

/** At start the estimate rows get their tax from the stored defaults, as the dialog would. */
export async function seedCompanyInfo(
  store: { getState(): { preferences: { companyInfo?: unknown }; setCompanyInfo(info: unknown): void } },
  core: CoreChannel,
): Promise<void> {
  try {
    const company = openingCompany(await loadCompanyDefaults(core), store.getState().preferences.companyInfo);
    if (company) store.getState().setCompanyInfo(company);
  } catch (error) {
    console.error('Failed to load settings:', error);
  }
}
