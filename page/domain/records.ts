// Workspace records, member for member as the state file holds them, and what the client form
// hands over.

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

/** What the client form hands over: both texts exactly as typed. */
export type PatientForm = {
  name: string;
  notes: string;
};
