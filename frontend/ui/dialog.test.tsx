// @vitest-environment jsdom
import { buttonNamed, render, unmount } from '../items/editorTestKit';
import { Modal } from './Dialog';

afterEach(unmount);

describe('a modal dialog', () => {
  it('takes the focus back into its field when a press outside leaves it on nothing', async () => {
    render(
      <Modal title="Calibrate Scale">
        <input id="length" autoFocus />
        <button type="button">Cancel</button>
      </Modal>,
    );
    const field = document.getElementById('length') as HTMLInputElement;
    field.focus();
    // the press on the page under the dialog moves the focus to the body
    field.blur();
    expect(document.activeElement).toBe(document.body);
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(document.activeElement).toBe(field);
  });

  it('lets the focus move on to another control of its own', async () => {
    const host = render(
      <Modal title="Calibrate Scale">
        <input id="length" />
        <button type="button">Cancel</button>
      </Modal>,
    );
    const field = document.getElementById('length') as HTMLInputElement;
    field.focus();
    const cancel = buttonNamed(host, 'Cancel');
    cancel.focus();
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(document.activeElement).toBe(cancel);
  });
});
