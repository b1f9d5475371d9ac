import { fitText, fittedNames, NAME_GAP } from './legendRows';

// Every character 6 units wide, as a monospaced face would be.
const mono = (text: string) => 6 * [...text].length;

describe('legend rows in their box', () => {
  it.each<[string, number, string]>([
    ['Wall', 24, 'Wall'],
    ['Partition wall', 60, 'Partition…'],
    ['Partition wall', 6, '…'],
    ['Partition wall', 0, '…'],
    ['Flooring  Area', 42, 'Floori…'],
    ['Bad  ends', 30, 'Bad…'],
  ])('%s in %s units reads %s', (text, room, fitted) => {
    const result = fitText(text, room, mono);
    expect(result).toBe(fitted);
    if (result !== '…') expect(mono(result)).toBeLessThanOrEqual(room);
  });

  it('leaves every name clear of the widest quantity', () => {
    const quantities = ['12 ea', '1,234.50 ft²'];
    const room = 150;
    const names = fittedNames(['Doors', 'Gypsum board partition, type 3A, full height'], quantities, room, mono, mono);
    expect(names[0]).toBe('Doors');
    expect(names[1].endsWith('…')).toBe(true);
    for (const name of names) expect(mono(name) + NAME_GAP + mono('1,234.50 ft²')).toBeLessThanOrEqual(room);
  });
});
