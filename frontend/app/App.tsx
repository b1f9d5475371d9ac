export function App() {
  return <div className="app-frame">Brevantile</div>;
}
