local self = {}
self.m = {}; self.t = 0
self.i = 0; while self.i < 1000000 do self.m[(self.i * 7919) % 1000003] = self.i % 1000; self.i = self.i + 1 end
self.i = 0; while self.i < 1000000 do self.t = self.t + self.m[(self.i * 7919) % 1000003]; self.i = self.i + 1 end
print(string.format("%d", self.t))
