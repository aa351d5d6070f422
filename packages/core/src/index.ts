export * from "./ids";
export * from "./order";
