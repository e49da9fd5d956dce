// Workspace records, member for member as the state file holds them.

export type DesktopPatient = {
  id: string;
  name: string;
  age?: string | null;
  notes: string;
  createdAt: string;
  updatedAt: string;
};

export type DesktopPatientProgress = {
  patientId: string;
  levelId: number;
  completed: boolean;
  lastPracticedAt?: string | null;
  recordingPath?: string | null;
  recordingMimeType?: string | null;
  compositePath?: string | null;
  compositeMimeType?: string | null;
  compositePosterPath?: string | null;
};

export type DesktopAppSettings = {
  shareAnonymousUsageData: boolean;
};

export type DesktopAppState = {
  patients: DesktopPatient[];
  progress: DesktopPatientProgress[];
  activePatientId: string | null;
  settings: DesktopAppSettings;
};

/** Folders of the installed scenario media and of the client media folders. */
export type AssetPaths = {
  scenariosDir: string;
  thumbnailsDir: string;
  patientsDir: string;
};

export type MediaKind = 'recording' | 'composite' | 'composite-poster';

/** Argument record of `save_patient_video`. */
export type SavePatientVideoRequest = {
  patientId: string;
  levelId: number;
  kind: MediaKind;
  mimeType: string;
  base64Data: string;
};

export const defaultSettings: DesktopAppSettings = Object.freeze({
  shareAnonymousUsageData: true,
});

export const emptyAppState: DesktopAppState = Object.freeze({
  patients: [],
  progress: [],
  activePatientId: null,
  settings: defaultSettings,
});
