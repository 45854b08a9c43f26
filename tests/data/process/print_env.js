// Prints each environment variable as "<hex name> <hex value>" on a line of its own.
const hex = (text) => Buffer.from(text, 'utf8').toString('hex');
let out = '';
for (const [name, value] of Object.entries(process.env)) {
    out += `${hex(name)} ${hex(value)}\n`;
}
process.stdout.write(out);
