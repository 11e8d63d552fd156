<?php defined('INVENTORY_PAGE') || exit; // A table of units with their coverage figures. ?>
<table class="units">
  <thead><tr><th><?= e($heading) ?></th><th class="num">Số máy</th><th class="num">Số phòng ban</th><th class="num">Lượt gửi</th><th>Lần gửi cuối</th></tr></thead>
  <tbody>
<?php foreach ($rows as $row): ?>
    <tr class="<?= e($row['machines'] === 0 ? 'empty' : 'covered') ?>">
      <td><a href="<?= e(dashboard_url(['view' => 'unit', 'unit' => $row['unit']])) ?>"><?= e($row['unit']) ?></a><?php if ($row['machines'] === 0): ?> <span class="tag">chưa có máy</span><?php endif; ?></td>
      <td class="num"><?= e($row['machines']) ?></td>
      <td class="num"><?= e($row['departments']) ?></td>
      <td class="num"><?= e($row['submissions']) ?></td>
      <td><?= e(local_time($row['last_received_at'])) ?></td>
    </tr>
<?php endforeach; ?>
<?php if ($rows === []): ?>
    <tr><td colspan="5">Không có đơn vị nào khớp.</td></tr>
<?php endif; ?>
  </tbody>
</table>
