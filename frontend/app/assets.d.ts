// Pictures imported by the interface arrive as the address Vite gives them.
declare module '*.svg' {
  const url: string;
  export default url;
}
