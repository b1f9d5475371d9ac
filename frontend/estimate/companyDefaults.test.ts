import { describe, expect, it, vi } from 'vitest';
import { fakeCore } from '../platform/coreTestKit';
import { defaultsWrites, EMPTY_COMPANY, leadingDecimal, openingCompany, readCompanyDefaults, saveCompanyDefaults, seedCompanyInfo } from './companyDefaults';

describe('company defaults', () => {
  it('reads the stored texts back, numbers by their rules and empty logo keys as none', () => {
    const company = readCompanyDefaults({
      'est.co.name': 'Acme',
      'est.co.zip': '10001',
      'est.co.tax': '7.5',
      'est.co.logo.path': '/data/estimate-assets/logo.png',
      'est.co.logo.name': '',
      'est.co.logo.width': '0',
      'est.co.logo.height': 'tall',
    });
    expect(company).toEqual({ ...EMPTY_COMPANY, name: 'Acme', zip: '10001', taxPercent: 7.5, logoPath: '/data/estimate-assets/logo.png', logoWidth: 0 });
  });

  it.each([
    ['7.5', 7.5],
    ['abc', 0],
    ['', 0],
    ['12%', 12],
    ['.5', 0.5],
    ['-2', -2],
  ])('reads the tax text %j as %d', (text, value) => {
    expect(leadingDecimal(text)).toBe(value);
  });

  it('opens with the preference copy over the defaults, else the defaults with a name, else none', () => {
    const defaults = { ...EMPTY_COMPANY, name: 'Stored', phone: '1', taxPercent: 5 };
    expect(openingCompany(defaults, { name: 'Typed', taxPercent: 8 })).toEqual({ ...defaults, name: 'Typed', taxPercent: 8 });
    expect(openingCompany(defaults, { name: '' })).toEqual(defaults);
    expect(openingCompany(EMPTY_COMPANY, undefined)).toBeNull();
  });

  it('stores a logo with its name and type filled in; without one deletes the logo keys and file', () => {
    const withLogo = defaultsWrites({ ...EMPTY_COMPANY, name: 'A', logoPath: '/l.png', logoWidth: 60, logoHeight: 20 });
    expect(withLogo.slice(6)).toEqual([
      ['set_setting', { key: 'est.co.tax', value: '0' }],
      ['set_setting', { key: 'est.co.logo.path', value: '/l.png' }],
      ['set_setting', { key: 'est.co.logo.name', value: 'company-logo.png' }],
      ['set_setting', { key: 'est.co.logo.mime', value: 'image/png' }],
      ['set_setting', { key: 'est.co.logo.width', value: '60' }],
      ['set_setting', { key: 'est.co.logo.height', value: '20' }],
    ]);
    const without = defaultsWrites({ ...EMPTY_COMPANY, name: 'A', taxPercent: 7.25 });
    expect(without[0]).toEqual(['set_setting', { key: 'est.co.name', value: 'A' }]);
    expect(without.slice(6)).toEqual([
      ['set_setting', { key: 'est.co.tax', value: '7.25' }],
      ...['path', 'name', 'mime', 'width', 'height'].map((k) => ['delete_setting', { key: `est.co.logo.${k}` }]),
      ['delete_company_logo', {}],
    ]);
  });

  it('sends the writes one after another and stops at the first failure, naming it', async () => {
    let running = 0;
    const sent: string[] = [];
    const core = fakeCore(async (command, args) => {
      expect(running).toBe(0);
      running++;
      await Promise.resolve();
      running--;
      const key = (args as { key?: string }).key;
      sent.push(key ?? command);
      if (key === 'est.co.zip') throw 'disk full';
      return null;
    });
    await expect(saveCompanyDefaults({ ...EMPTY_COMPANY, name: 'A' }, core)).rejects.toThrow('set_setting est.co.zip: disk full');
    expect(sent).toEqual(['est.co.name', 'est.co.address', 'est.co.city', 'est.co.state', 'est.co.zip']);
  });
});

describe('the company details at start', () => {
  it.each([
    ['stored defaults with a name', { 'est.co.name': 'Acme', 'est.co.tax': '6' }, { ...EMPTY_COMPANY, name: 'Acme', taxPercent: 6 }],
    ['no stored name', { 'est.co.tax': '6' }, undefined],
  ])('takes %s', async (_label, settings, expected) => {
    const core = fakeCore(async () => settings);
    const setCompanyInfo = vi.fn();
    await seedCompanyInfo({ getState: () => ({ preferences: {}, setCompanyInfo }) }, core);
    expect(setCompanyInfo.mock.calls).toEqual(expected ? [[expected]] : []);
  });
});
