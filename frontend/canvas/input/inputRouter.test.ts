import { route, type InputFacts, type Route } from './inputRouter';

const base: InputFacts = {
  kind: 'down',
  button: 0,
  buttons: 0,
  altKey: false,
  onCanvas: true,
  panning: false,
  readOnly: false,
  comparing: false,
  compareDragging: false,
};

describe('the input router', () => {
  it.each<[string, Partial<InputFacts>, Route]>([
    // presses: panning first, then read-only, then compare, then the tools
    ['a primary press goes to the tools', {}, 'tools'],
    ['a middle press pans', { button: 1 }, 'startPan'],
    ['Alt with the primary button pans', { altKey: true }, 'startPan'],
    ['Alt with the secondary button does not pan', { button: 2, altKey: true }, 'tools'],
    ['a middle press pans on a read-only canvas', { button: 1, readOnly: true }, 'startPan'],
    ['a primary press on a read-only canvas does nothing', { readOnly: true }, 'ignore'],
    ['a press while comparing goes to the compare overlay', { comparing: true }, 'compare'],
    ['a middle press while comparing still pans', { button: 1, comparing: true }, 'startPan'],
    // moves
    ['a move during a pan pans', { kind: 'move', panning: true, buttons: 4 }, 'pan'],
    ['a move with no button held ends the pan', { kind: 'move', panning: true }, 'endPan'],
    ['a pan runs off the canvas too', { kind: 'move', panning: true, buttons: 4, onCanvas: false }, 'pan'],
    ['a move over the canvas goes to the tools', { kind: 'move' }, 'tools'],
    ['a move off the canvas with no button held tells the tools the pointer left', { kind: 'move', onCanvas: false }, 'toolsLeave'],
    ['a move off the canvas with a press held goes to the tools', { kind: 'move', onCanvas: false, buttons: 1 }, 'tools'],
    ['a move on a read-only canvas does nothing', { kind: 'move', readOnly: true }, 'ignore'],
    ['a move over the canvas while comparing goes to the compare overlay', { kind: 'move', comparing: true }, 'compare'],
    ['a compare drag follows the pointer off the canvas', { kind: 'move', comparing: true, compareDragging: true, onCanvas: false }, 'compare'],
    ['a move off the canvas while comparing, no drag, leaves the tools', { kind: 'move', comparing: true, onCanvas: false }, 'toolsLeave'],
    // releases
    ['a release ends a pan', { kind: 'up', panning: true }, 'endPan'],
    ['a release ends a pan on a read-only canvas', { kind: 'up', panning: true, readOnly: true }, 'endPan'],
    ['a release goes to the tools', { kind: 'up' }, 'tools'],
    ['a release while comparing goes to the compare overlay', { kind: 'up', comparing: true }, 'compare'],
    ['a release on a read-only canvas does nothing', { kind: 'up', readOnly: true }, 'ignore'],
    // the menu and double-clicks
    ['a right click opens the page menu', { kind: 'menu', button: 2 }, 'menu'],
    ['a right click on a read-only canvas opens nothing', { kind: 'menu', button: 2, readOnly: true }, 'ignore'],
    ['a double-click finishes the tool', { kind: 'dblclick' }, 'tools'],
    ['a double-click on a read-only canvas does nothing', { kind: 'dblclick', readOnly: true }, 'ignore'],
  ])('%s', (_name, facts, expected) => {
    expect(route({ ...base, ...facts })).toBe(expected);
  });
});
