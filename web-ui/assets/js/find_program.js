// Where the host found a program (the engine, the observer): its path, or '' when
// it found none. The look-up answers an empty text as often as it refuses, and
// both mean the same to the operator: not found.
export async function find_program(look_up) {
  try {
    const path = await look_up();
    return typeof path === 'string' ? path.trim() : '';
  } catch {
    return '';
  }
}
