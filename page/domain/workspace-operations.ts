import type { DesktopAppSettings, PatientForm } from './records';

/** The seven operations the controller hands to `MainView`, and `MainView` to the screens. */
export type WorkspaceOperations = {
  onCreatePatient: (form: PatientForm) => void;
  onSelectPatient: (patientId: string | null) => void;
  onUpdatePatient: (patientId: string, form: PatientForm) => void;
  onDeletePatient: (patientId: string) => void;
  onDeleteScenarioProgress: (patientId: string, levelId: number) => Promise<void>;
  onSaveComposite: (
    patientId: string,
    levelId: number,
    videoBlob: Blob,
    posterBlob: Blob | null,
  ) => Promise<void>;
  onUpdateSettings: (settings: DesktopAppSettings) => void;
};
