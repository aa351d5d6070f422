export declare const family: (root: number) => Set<number>;
export declare const measure: (root: number) => {
  pss_kib: number;
  processes: number;
  pss_split_kib: Record<string, number>;
  private_kib: number;
};
export declare const privateMemory: (procs: Iterable<number>) => number;
