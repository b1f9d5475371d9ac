import { Notices } from './Notices';

export function App() {
  return (
    <div className="app-frame">
      <header className="app-titlebar" data-drag-region>
        <span className="app-name">Brevantile</span>
      </header>
      <main className="app-body" />
      <Notices />
    </div>
  );
}
