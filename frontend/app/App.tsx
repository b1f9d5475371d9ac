import { useEffect } from 'react';
import { useAppStore } from '../store/appStore';
import { Notices } from './Notices';
import { followFileChanges } from './fileChanges';
import { AppLayout } from './layout/AppLayout';
import { UpdateCenter } from './updates/UpdateCenter';
import { followViewRestart, noteViewRestart } from './viewRestart';
import { PageViewer } from './viewer/PageViewer';
import { isViewerAddress } from './viewer/viewerParams';

/** Every window follows file changes and holds the notices; only the main one updates the program. */
export function App() {
  const viewer = isViewerAddress(window.location.search);
  useEffect(() => followFileChanges((docId) => useAppStore.getState().markDocumentChanged(docId)), []);
  useEffect(() => (viewer ? noteViewRestart() : followViewRestart(useAppStore)), [viewer]);
  return (
    <>
      {viewer ? <PageViewer /> : <AppLayout />}
      {!viewer && <UpdateCenter />}
      <Notices />
    </>
  );
}
