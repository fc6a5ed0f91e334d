import { formatIndicatorValue, gradientIdOf, sparklineOf } from "./indicators.ts";

describe("formatIndicatorValue", () => {
  it.each([
    [2_500_000_000, "US$", "$2.5B"],
    [1_234_000_000_000, "US$", "$1.2T"],
    [7_250_000, "US$", "$7.3M"],
    [999_999, "US$", "$999,999"],
    [999_999.6, "US$", "$1,000,000"],
    [-2_500_000_000, "US$", "$-2.5B"],
    [-4_200.4, "US$", "$-4,200"],
    [3.14159, "%", "3.1%"],
    [-0.84, "% of GDP", "-0.8%"],
    [1234567.5, "people", "1,234,567.5"],
    [null, "US$", "—"],
    [undefined, "%", "—"],
  ])("%s %s reads %s", (value, unit, shown) => {
    expect(formatIndicatorValue(value, unit, "en")).toBe(shown);
  });

  it("groups digits as the language does", () => {
    expect(formatIndicatorValue(999_999, "US$", "de")).toBe("$999.999");
    expect(formatIndicatorValue(1234567, "", "fr")).toBe(new Intl.NumberFormat("fr").format(1234567));
  });
});

describe("sparklineOf", () => {
  it("draws nothing for fewer than two real points", () => {
    expect(
      sparklineOf(
        [
          { year: 2020, value: 1 },
          { year: 2021, value: null },
        ],
        5,
      ),
    ).toBeNull();
    expect(sparklineOf(undefined, null)).toBeNull();
  });

  it("spans the box, larger values higher, skipping missing years", () => {
    const spark = sparklineOf(
      [
        { year: 2020, value: 10 },
        { year: 2021, value: null },
        { year: 2022, value: 20 },
        { year: 2024, value: 15 },
      ],
      null,
    )!;
    expect(spark.line).toBe("0,37 50,3 100,20");
    expect(spark.area).toBe("0,40 0,37 50,3 100,20 100,40");
    expect(spark.projection).toBeNull();
  });

  it("a projection widens the ranges and adds the dashed segment a year on", () => {
    const spark = sparklineOf(
      [
        { year: 2020, value: 0 },
        { year: 2021, value: 10 },
      ],
      20,
    )!;
    expect(spark.line).toBe("0,37 50,20");
    expect(spark.projection).toEqual({ x1: 50, y1: 20, x2: 100, y2: 3 });
    expect(spark.area).toBe("0,40 0,37 50,20 50,40");
  });

  it("a flat series sits on the bottom line instead of dividing by zero", () => {
    expect(
      sparklineOf(
        [
          { year: 2020, value: 5 },
          { year: 2020, value: 5 },
        ],
        null,
      )!.line,
    ).toBe("0,37 0,37");
  });

  it("names the gradient by the code's letters and digits", () => {
    expect(gradientIdOf("NY.GDP.MKTP.CD")).toBe("spark-NYGDPMKTPCD");
  });
});
