// Prints where restic's chunker cuts the same pseudo-random inputs that the launcher's own
// chunker test cuts: one line of chunk lengths per case on standard input
// ("<seed> <size> <min> <max> <averageBits>").
package main

import (
	"bufio"
	"bytes"
	"fmt"
	"io"
	"os"

	"github.com/restic/chunker"
)

// xorshift64*, the bytes both sides make from a seed.
func input(seed uint64, size int) []byte {
	data := make([]byte, size)
	state := seed
	for i := range data {
		state ^= state >> 12
		state ^= state << 25
		state ^= state >> 27
		data[i] = byte((state * 2685821657736338717) >> 56)
	}
	return data
}

func main() {
	scanner := bufio.NewScanner(os.Stdin)
	for scanner.Scan() {
		var seed uint64
		var size, min, max, bits int
		if _, err := fmt.Sscan(scanner.Text(), &seed, &size, &min, &max, &bits); err != nil {
			fmt.Fprintln(os.Stderr, "bad case:", err)
			os.Exit(2)
		}
		c := chunker.NewWithBoundaries(bytes.NewReader(input(seed, size)),
			chunker.Pol(0x3DA3358B4DC173), uint(min), uint(max))
		c.SetAverageBits(bits)
		buf := make([]byte, max)
		first := true
		for {
			chunk, err := c.Next(buf)
			if err == io.EOF {
				break
			}
			if err != nil {
				fmt.Fprintln(os.Stderr, err)
				os.Exit(1)
			}
			if !first {
				fmt.Print(" ")
			}
			first = false
			fmt.Print(chunk.Length)
		}
		fmt.Println()
	}
}
