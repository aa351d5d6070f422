export declare const family: (root: number) => Set<number>;
export declare const measure: (
  root: number,
  stage?: string,
) => {
  pss_kib: number;
  processes: number;
  pss_split_kib: Record<string, number>;
  anon_split_kib: Record<string, number>;
  private_kib: number;
};
export declare const privateMemory: (procs: Iterable<number>) => number;
export declare const commandName: (pid: number) => string;
export declare const anonymousMemory: (
  procs: Iterable<number>,
  kind?: (pid: number) => string,
) => { anon_kib: number; anon_split_kib: Record<string, number> };
export declare const keepMemoryMaps: (
  procs: Iterable<number>,
  stage?: string,
  kind?: (pid: number) => string,
) => void;
