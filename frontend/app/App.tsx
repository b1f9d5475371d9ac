import { Notices } from './Notices';
import { AppLayout } from './layout/AppLayout';

export function App() {
  return (
    <>
      <AppLayout />
      <Notices />
    </>
  );
}
